#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>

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

    /** Runs args with standard output and error joined and reads the output to its end. Returns nothing when the
        process cannot be started. onStarted, if given, is called once the process runs. The exit status is not
        examined. */
    std::optional<juce::String> run (const juce::StringArray& args, const std::function<void()>& onStarted = {}) const;

    /** Starts args without waiting for them and without reading their output. */
    bool startDetached (const juce::StringArray& args) const;

private:
    ToolMap toolMap;
};
