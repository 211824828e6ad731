#include "catalogue/FetchTool.h"

#include "catalogue/FetchToolProtocol.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace vorlan
{
namespace FetchTool
{
namespace
{
namespace Protocol = FetchToolProtocol;

/** A copy of fd numbered above the descriptors the tool is given, so that no mapping lands on its own source. */
FileDescriptor highCopyOf (int fd)
{
    return FileDescriptor (::fcntl (fd, F_DUPFD_CLOEXEC, 10));
}

/** Runs the tool with these arguments and these descriptors as its 0, 1 and 3 (-1: /dev/null; 3 only when given).
    Of the program's own it gets only its standard error (where a crash of the tool says why); no other descriptor
    and no blocked signal. */
pid_t spawn (const std::vector<std::string>& arguments, int input, int output, int target = -1)
{
    const auto tool = location().getFullPathName().toStdString();
    std::vector<std::string> strings { tool };
    strings.insert (strings.end(), arguments.begin(), arguments.end());

    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    const auto in = input >= 0 ? highCopyOf (input) : FileDescriptor(),
               out = output >= 0 ? highCopyOf (output) : FileDescriptor(),
               file = target >= 0 ? highCopyOf (target) : FileDescriptor();

    if ((input >= 0 && ! in.isOpen()) || (output >= 0 && ! out.isOpen()) || (target >= 0 && ! file.isOpen()))
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);

    if (in.isOpen())
        posix_spawn_file_actions_adddup2 (&actions, in.get(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    if (out.isOpen())
        posix_spawn_file_actions_adddup2 (&actions, out.get(), STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    if (file.isOpen())
        posix_spawn_file_actions_adddup2 (&actions, file.get(), Protocol::targetDescriptor);

    posix_spawn_file_actions_addclosefrom_np (&actions, Protocol::targetDescriptor + (file.isOpen() ? 1 : 0));

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none;
    sigemptyset (&none);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const auto failed = posix_spawn (&pid, tool.c_str(), &actions, &attributes, argv.data(), ::environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (failed != 0)
    {
        errno = failed;
        return -1;
    }

    return pid;
}

/** A pipe whose both ends close on exec. */
bool makePipe (FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int fds[2];

    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    readEnd = FileDescriptor (fds[0]);
    writeEnd = FileDescriptor (fds[1]);
    return true;
}
} // namespace

juce::File location()
{
    // /proc/self/exe is right however the program was started; argv[0] need not be.
    const auto programFolder = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getParentDirectory();
    const auto installed =
        programFolder.getParentDirectory().getChildFile (VORLAN_INSTALL_HELPER_DIR).getChildFile (Protocol::toolName);

    return installed.existsAsFile() ? installed : programFolder.getChildFile (Protocol::toolName);
}

std::optional<RunningTransfer> startTransfer (const std::string& url, int target, const TransferLimits& limits)
{
    FileDescriptor controlRead, controlWrite, reportsRead, reportsWrite;

    if (! makePipe (controlRead, controlWrite) || ! makePipe (reportsRead, reportsWrite))
        return std::nullopt;

    const std::vector<std::string> arguments { Protocol::get,
                                               std::to_string (limits.noProgressTimeoutMs),
                                               std::to_string (limits.overallTimeoutMs),
                                               std::to_string (limits.maxBytes),
                                               std::to_string (limits.attempts),
                                               limits.sha256 ? "1" : "0",
                                               url };
    const auto pid = spawn (arguments, controlRead.get(), reportsWrite.get(), target);

    if (pid < 0)
        return std::nullopt;

    return RunningTransfer { pid, std::move (controlWrite), std::move (reportsRead) };
}

SignatureCheck::SignatureCheck (const juce::File& file, const juce::File& signatureFile, const juce::String& publicKey)
{
    // A socket rather than a pipe: the byte is sent with MSG_NOSIGNAL, so a tool that has already ended (a key it
    // cannot take, a tool that would not load) is a failed check, not a SIGPIPE for the program.
    int ends[2];

    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;

    const FileDescriptor goRead (ends[0]);
    go = FileDescriptor (ends[1]);

    pid = spawn ({ Protocol::verify, publicKey.toStdString(), file.getFullPathName().toStdString(),
                   signatureFile.getFullPathName().toStdString() },
                 goRead.get(), -1);
}

SignatureCheck::~SignatureCheck()
{
    go = FileDescriptor();

    if (pid > 0)
        waitFor (pid);
}

bool SignatureCheck::verifies()
{
    if (pid <= 0)
        return false;

    const char byte = 1;
    const auto started = ::send (go.get(), &byte, 1, MSG_NOSIGNAL) == 1;
    go = FileDescriptor();
    const auto status = waitFor (pid);
    pid = -1;
    return started && status == 0;
}

int waitFor (pid_t pid)
{
    int status = 0;

    while (::waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            return 255;

    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
} // namespace FetchTool
} // namespace vorlan
