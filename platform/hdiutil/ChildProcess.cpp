#include "hdiutil/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

    Descriptor() = default;
    explicit Descriptor (int descriptor)
        : fd (descriptor)
    {
    }
    ~Descriptor() { reset(); }

    void reset()
    {
        if (fd >= 0)
            close (fd);

        fd = -1;
    }

    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
};

/** Gives a folder back the mode it had when it was opened, at the latest when it goes out of scope. Held by its
    descriptor, so that a folder swapped for a link meanwhile changes nothing elsewhere. */
struct FolderMode
{
    Descriptor descriptor;
    mode_t mode = 0;

    explicit FolderMode (const std::string& path)
    {
        struct stat info;

        if (! path.empty())
            descriptor.fd = open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (descriptor.fd >= 0 && fstat (descriptor.fd, &info) == 0)
            mode = info.st_mode & 07777;
        else
            descriptor.reset();
    }

    ~FolderMode() { restore(); }

    bool isValid() const { return descriptor.fd >= 0; }

    void restore() const
    {
        if (isValid())
            fchmod (descriptor.fd, mode);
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

/** What a child started with read-only modes tells its parent through the status pipe, before it runs the
    program; the pipe closes when the program starts. */
enum ChildStatus : char
{
    statusAsUsual = 'u',
    statusReadOnly = 'r',
    statusSetUpFailed = 'f', // stuck in a namespace it cannot use: start it again as usual
    statusNotStarted = 'x'
};

/** The identity maps that make the caller's user and group root inside a new user namespace, written into it. */
struct NamespaceMaps
{
    std::string users, groups;
};

bool writeWhole (const char* path, const std::string& text)
{
    const int fd = open (path, O_WRONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    const bool written = write (fd, text.data(), text.size()) == (ssize_t) text.size();
    close (fd);
    return written;
}

/** In the child, outside any namespace: enters a user namespace of its own where the caller's user and group are
    root. False when there is none to be had; the child is then where it was. Reports and ends the child when it
    is inside one but cannot be mapped. */
bool enterOwnUserNamespace (const NamespaceMaps& maps, int statusFd)
{
    if (unshare (CLONE_NEWUSER) != 0)
        return false;

    if (writeWhole ("/proc/self/setgroups", "deny") && writeWhole ("/proc/self/uid_map", maps.users) &&
        writeWhole ("/proc/self/gid_map", maps.groups))
        return true;

    const char status = statusSetUpFailed;
    (void) ! write (statusFd, &status, 1);
    _exit (127);
}

/** In the child: makes what the program creates read-only when it may still write into read-only folders of the
    user's, which is tried on the folder, made read-only for the try only. */
ChildStatus takeWriteBitsFromCreatedModes (const std::string& path, const FolderMode& folder, const NamespaceMaps& maps,
                                           int statusFd)
{
    // A default ACL on the folder sets the modes of what is made in it in place of the umask.
    if (fgetxattr (folder.descriptor.fd, "system.posix_acl_default", nullptr, 0) >= 0 ||
        fchmod (folder.descriptor.fd, folder.mode & 07555) != 0)
        return statusAsUsual;

    const bool mayWrite = (geteuid() == 0 || enterOwnUserNamespace (maps, statusFd)) &&
                          faccessat (AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    folder.restore();

    if (! mayWrite)
        return statusAsUsual;

    umask (0222);
    return statusReadOnly;
}

/** Starts the program in a child of its own, for the set-up posix_spawn cannot do; the status pipe's write end is
    statusFd (close-on-exec), standard output goes to outFd. */
pid_t startWithReadOnlyModes (const std::vector<char*>& argv, int outFd, int statusFd, const std::string& path,
                              const FolderMode& folder)
{
    const NamespaceMaps maps { "0 " + std::to_string (geteuid()) + " 1\n", "0 " + std::to_string (getegid()) + " 1\n" };
    const pid_t pid = fork();

    if (pid != 0)
        return pid;

    const int nullFd = open ("/dev/null", O_RDWR);

    if (nullFd < 0 || dup2 (nullFd, STDIN_FILENO) < 0 || dup2 (outFd >= 0 ? outFd : nullFd, STDOUT_FILENO) < 0 ||
        dup2 (nullFd, STDERR_FILENO) < 0)
        _exit (127);

    const char status = takeWriteBitsFromCreatedModes (path, folder, maps, statusFd);
    (void) ! write (statusFd, &status, 1);
    execvp (argv[0], argv.data());

    const char failed = statusNotStarted;
    (void) ! write (statusFd, &failed, 1);
    _exit (127);
}

pid_t spawnAsUsual (const std::vector<char*>& argv, int outFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    if (outFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = 0;
    const int spawnError = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    return spawnError == 0 ? pid : -1;
}

/** Starts the program with read-only modes when it can be had; reads how it went from the status pipe. */
pid_t spawnWithReadOnlyModes (const std::vector<char*>& argv, int outFd, const std::string& path,
                              const FolderMode& folder, ChildStatus& status)
{
    int statusFds[2];

    if (pipe2 (statusFds, O_CLOEXEC) != 0)
        return -1;

    Descriptor statusRead { statusFds[0] }, statusWrite { statusFds[1] };
    const auto pid = startWithReadOnlyModes (argv, outFd, statusWrite.fd, path, folder);
    statusWrite.reset();

    if (pid < 0)
        return -1;

    // One byte for the set-up, and one more only when the program could not be run.
    const auto told = readToEnd (statusRead.fd);
    status = told.empty() ? statusNotStarted : ChildStatus (told.back());

    if (status == statusNotStarted || status == statusSetUpFailed)
    {
        while (waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }

        return -1;
    }

    return pid;
}
} // namespace

ProcessResult runProcess (const std::vector<std::string>& args, bool captureOutput, const std::string& readOnlyIn)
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

    std::vector<char*> argv;

    for (const auto& arg : args)
        argv.push_back (const_cast<char*> (arg.c_str()));

    argv.push_back (nullptr);

    // The child gives the folder its mode back after its try; this does too, for a child that could not.
    const FolderMode folderMode (readOnlyIn);
    auto status = statusAsUsual;
    auto pid = folderMode.isValid() ? spawnWithReadOnlyModes (argv, writeEnd.fd, readOnlyIn, folderMode, status) : -1;

    if (pid < 0 && (! folderMode.isValid() || status == statusSetUpFailed))
    {
        folderMode.restore();
        pid = spawnAsUsual (argv, writeEnd.fd);
    }

    if (pid < 0)
        return result;

    result.started = true;
    result.createdReadOnly = status == statusReadOnly;

    // Our copy of the write end must go, or reading would never see the end of the output.
    writeEnd.reset();

    if (captureOutput)
        result.output = readToEnd (readEnd.fd);

    int waitStatus = 0;

    while (waitpid (pid, &waitStatus, 0) < 0)
    {
        if (errno != EINTR)
            return result;
    }

    if (WIFEXITED (waitStatus))
        result.exitCode = WEXITSTATUS (waitStatus);

    return result;
}
} // namespace hdiutil
