#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** The run-time log: appends each message with a time stamp to one file and echoes it to standard error.

    The file is opened for each message and closed again, so it survives crashes and can be read while the
    program runs. A file deleted while the program runs is not re-created: from then on messages go to
    standard error only.

    Each line goes to the file in one write to a descriptor opened for appending, so lines from other threads and
    from other running copies of the program, which share the file, land whole and one after the other.
*/
class FileLogger : public juce::Logger
{
public:
    /** Creates the file (and its folders) when missing and appends the start banner to it. */
    FileLogger (const juce::File& file, const juce::String& banner);

    ~FileLogger() override;

    /** Appends "[YYYY-MM-DD hh:mm:ss] message" with CR LF line ends, then echoes the message to standard error. */
    void logMessage (const juce::String& message) override;

    /** "Application started at " and the local time on the 12-hour clock, such as "11 Dec 2025 3:34:07pm". */
    static juce::String makeStartBanner (juce::Time startTime);

    /** text with every line feed that has no carriage return before it written as CR LF. */
    static juce::String withCrLfLineEnds (const juce::String& text);

private:
    void append (const juce::String& text) const;

    const juce::File logFile;

    JUCE_DECLARE_NON_COPYABLE (FileLogger)
};
} // namespace vorlan
