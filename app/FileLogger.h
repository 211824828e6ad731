#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** The run-time log: appends each message with a time stamp to one file and echoes it to standard error.

    The file is opened for each message and closed again, so it survives crashes and can be read while the
    program runs. A file deleted while the program runs is not re-created: from then on messages go to
    standard error only.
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

private:
    void append (const juce::String& text);

    const juce::File logFile;

    // Messages come from several threads; one append at a time keeps lines whole.
    std::mutex writeLock;

    JUCE_DECLARE_NON_COPYABLE (FileLogger)
};
