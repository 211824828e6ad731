#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>

namespace vorlan
{
/** Runs external tools from argument lists, never through a shell string.

    The program names tools as the system it was made for knows them ("hdiutil", "osascript"); the tool map says
    what actually runs for such a name here, as a command prefix that replaces the name.
*/
class ProcessRunner
{
public:
    using ToolMap = std::map<juce::String, juce::StringArray>;

    explicit ProcessRunner (ToolMap tools = {});

    /** The argument list that really runs for args. */
    juce::StringArray commandFor (const juce::StringArray& args) const;

    /** What a finished process printed (standard output and error joined) and its exit status; a process ended by
        a signal has 128 plus the signal's number. */
    struct Outcome
    {
        juce::String output;
        juce::uint32 exitCode = 0;
    };

    /** Runs args with standard output and error joined and reads the output to its end. Returns nothing when the
        process cannot be started. onStarted, if given, is called once the process runs. */
    std::optional<Outcome> runToEnd (const juce::StringArray& args, const std::function<void()>& onStarted = {}) const;

    /** runToEnd's output alone, for tools whose exit status says nothing. */
    std::optional<juce::String> run (const juce::StringArray& args, const std::function<void()>& onStarted = {}) const;

    /** A runner like this one that, once stop is set, ends the named tools it runs (killing them, and no longer
        waiting for output from what they started) and gives what they printed so far. Other tools run to their
        end. */
    ProcessRunner stoppingWhen (const std::atomic<bool>& stop, juce::StringArray toolNames) const;

private:
    bool mayStop (const juce::StringArray& args) const;

    ToolMap toolMap;
    const std::atomic<bool>* stopFlag = nullptr;
    juce::StringArray stoppableTools;
};
} // namespace vorlan
