#include "install/ProcessRunner.h"

ProcessRunner::ProcessRunner (ToolMap tools)
    : toolMap (std::move (tools))
{
}

juce::StringArray ProcessRunner::commandFor (const juce::StringArray& args) const
{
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
    juce::ChildProcess process;

    if (! process.start (commandFor (args), juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return std::nullopt;

    if (onStarted)
        onStarted();

    // Read until the output ends, not just until the process ends: a marker printed last must not be lost.
    juce::MemoryOutputStream output;
    char buffer[1024];

    for (;;)
    {
        const auto count = process.readProcessOutput (buffer, (int) sizeof (buffer) - 1);

        if (count > 0)
            output.write (buffer, (size_t) count);
        else if (! process.isRunning())
            break;
        else
            juce::Thread::sleep (100);
    }

    // The process has ended; this reaps it and reads its status.
    return Outcome { output.toString(), process.getExitCode() };
}

std::optional<juce::String> ProcessRunner::run (const juce::StringArray& args,
                                                const std::function<void()>& onStarted) const
{
    if (auto outcome = runToEnd (args, onStarted))
        return std::move (outcome->output);

    return std::nullopt;
}
