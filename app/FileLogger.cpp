#include "app/FileLogger.h"

#include <iostream>

FileLogger::FileLogger (const juce::File& file, const juce::String& banner)
    : logFile (file)
{
    if (! logFile.exists() && ! logFile.create().wasOk())
        return;

    const std::lock_guard<std::mutex> lock (writeLock);
    append (banner + "\r\n");
}

FileLogger::~FileLogger() = default;

void FileLogger::logMessage (const juce::String& message)
{
    {
        const std::lock_guard<std::mutex> lock (writeLock);

        if (logFile.existsAsFile())
        {
            const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S");
            append ("[" + stamp + "] " + message + "\r\n");
        }
    }

    std::cerr << message << std::endl;
}

juce::String FileLogger::makeStartBanner (juce::Time startTime)
{
    return "Application started at " + startTime.toString (true, true, true, false);
}

void FileLogger::append (const juce::String& text)
{
    juce::FileOutputStream out (logFile);

    if (out.openedOk())
        out.writeText (text, false, false, "\r\n");
}
