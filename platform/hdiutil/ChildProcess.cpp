#include "hdiutil/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hdiutil
{
namespace
{
/** Closes a descriptor when it goes out of scope. */
struct Descriptor
{
    int fd = -1;

    ~Descriptor() { reset(); }

    void reset()
    {
        if (fd >= 0)
            close (fd);

        fd = -1;
    }
};

std::string readToEnd (int fd)
{
    std::string text;
    char buffer[65536];

    for (;;)
    {
        const auto count = read (fd, buffer, sizeof (buffer));

        if (count > 0)
            text.append (buffer, static_cast<size_t> (count));
        else if (count == 0 || errno != EINTR)
            break;
    }

    return text;
}
} // namespace

ProcessResult runProcess (const std::vector<std::string>& args, bool captureOutput)
{
    ProcessResult result;

    if (args.empty())
        return result;

    Descriptor readEnd, writeEnd;

    if (captureOutput)
    {
        int fds[2];

        if (pipe2 (fds, O_CLOEXEC) != 0)
            return result;

        readEnd.fd = fds[0];
        writeEnd.fd = fds[1];
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    if (captureOutput)
        posix_spawn_file_actions_adddup2 (&actions, writeEnd.fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;

    for (const auto& arg : args)
        argv.push_back (const_cast<char*> (arg.c_str()));

    argv.push_back (nullptr);

    pid_t pid = 0;
    const int spawnError = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (spawnError != 0)
        return result;

    result.started = true;

    // Our copy of the write end must go, or reading would never see the end of the output.
    writeEnd.reset();

    if (captureOutput)
        result.output = readToEnd (readEnd.fd);

    int status = 0;

    while (waitpid (pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return result;
    }

    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);

    return result;
}
} // namespace hdiutil
