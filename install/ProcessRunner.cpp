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

std::optional<juce::String> ProcessRunner::run (const juce::StringArray& args,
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

    return output.toString();
}

bool ProcessRunner::startDetached (const juce::StringArray& args) const
{
    auto process = std::make_unique<juce::ChildProcess>();

    // No output pipe: a tool that writes after we stopped listening must not die of a broken pipe.
    if (! process->start (commandFor (args), 0))
        return false;

    // Reap it in the background so it leaves no zombie behind.
    juce::Thread::launch ([p = std::shared_ptr<juce::ChildProcess> (std::move (process))]
                          { p->waitForProcessToFinish (-1); });
    return true;
}
