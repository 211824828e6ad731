/*
 * Runs external tools under posix_spawnp and collects what they print. commandFor swaps the
 * leading tool name for its mapped prefix, spawn starts the command with both output streams on
 * one pipe, and runToEnd reads that pipe to its end before waitForExit reaps the child. A runner
 * from stoppingWhen polls a shared stop flag between reads.
 */
#include "install/ProcessRunner.h"

#include "catalogue/LogText.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorlan
{

namespace
{
/** A child process with its standard output and error on one pipe and nothing on its input. */
struct SpawnedProcess
{
    pid_t pid = -1;
    int output = -1;
};

// Gives nothing for an empty command, a failed pipe or a failed spawn; otherwise the caller owns
// output and must close it and reap pid.
std::optional<SpawnedProcess> spawn (const juce::StringArray& command)
{
    if (command.isEmpty())
        return std::nullopt;

    std::vector<std::string> strings;
    for (const auto& argument : command)
        strings.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    int fds[2];
    // O_CLOEXEC keeps both ends out of the child except as descriptors 1 and 2, which dup2 gives
    // it without that flag.
    if (pipe2 (fds, O_CLOEXEC) != 0)
        return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 2);

    SpawnedProcess process;
    const auto failed = posix_spawnp (&process.pid, argv[0], &actions, nullptr, argv.data(), ::environ);
    posix_spawn_file_actions_destroy (&actions);
    // Closing the parent's write end at once lets the read end reach end of file when the child
    // and everything that inherited its output have closed theirs.
    close (fds[1]);

    if (failed != 0)
    {
        close (fds[0]);
        return std::nullopt;
    }

    process.output = fds[0];
    return process;
}

juce::uint32 waitForExit (pid_t pid)
{
    int status = 0;

    while (waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            return 255;

    // A child killed by SIGKILL (9) gives 137; a wait that fails other than by interruption gives
    // 255.
    return WIFEXITED (status) ? (juce::uint32) WEXITSTATUS (status) : 128u + (juce::uint32) WTERMSIG (status);
}
} // namespace

ProcessRunner::ProcessRunner (ToolMap tools)
    : toolMap (std::move (tools))
{
}

juce::StringArray ProcessRunner::commandFor (const juce::StringArray& args) const
{
    // With "hdiutil" mapped to {"vorlan-hdiutil"}, {"hdiutil", "attach", "a.dmg"} becomes
    // {"vorlan-hdiutil", "attach", "a.dmg"}; unmapped names and empty lists pass unchanged.
    const auto found = args.isEmpty() ? toolMap.end() : toolMap.find (args[0]);

    if (found == toolMap.end())
        return args;

    auto command = found->second;
    command.addArray (args, 1);
    return command;
}

std::optional<ProcessRunner::Outcome> ProcessRunner::runToEnd (const juce::StringArray& args,
                                                               const std::function<void()>& onStarted) const
{
    const auto process = spawn (commandFor (args));

    if (! process)
        return std::nullopt;

    if (onStarted)
        onStarted();

    // Read until the output ends, not just until the process ends: a marker printed last must not be lost.
    juce::MemoryOutputStream output;
    // Decided on the name as given, before mapping, so stoppableTools holds tool names, not mapped
    // commands.
    const auto stoppable = mayStop (args);

    for (;;)
    {
        if (stoppable && stopFlag->load())
        {
            // What the tool started may keep the output open, so it is not waited for any more.
            kill (process->pid, SIGKILL);
            break;
        }

        pollfd ready { process->output, POLLIN, 0 };
        // The 100 ms timeout bounds how long a set stop flag goes unseen while the tool prints
        // nothing.
        const auto polled = poll (&ready, 1, 100);

        if (polled < 0 && errno != EINTR)
            break;

        if (polled <= 0)
            continue;

        char buffer[4096];
        const auto count = read (process->output, buffer, sizeof (buffer));

        if (count > 0)
            output.write (buffer, (size_t) count);
        else if (count == 0 || errno != EINTR)
            break;
    }

    close (process->output);
    return Outcome { textFromBytes (output.getData(), output.getDataSize()), waitForExit (process->pid) };
}

std::optional<juce::String> ProcessRunner::run (const juce::StringArray& args,
                                                const std::function<void()>& onStarted) const
{
    if (auto outcome = runToEnd (args, onStarted))
        return std::move (outcome->output);

    return std::nullopt;
}

ProcessRunner ProcessRunner::stoppingWhen (const std::atomic<bool>& stop, juce::StringArray toolNames) const
{
    auto runner = *this;
    runner.stopFlag = &stop;
    runner.stoppableTools = std::move (toolNames);
    return runner;
}

bool ProcessRunner::mayStop (const juce::StringArray& args) const
{
    return stopFlag != nullptr && ! args.isEmpty() && stoppableTools.contains (args[0]);
}
} // namespace vorlan
