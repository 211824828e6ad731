#include "app/FileLogger.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace vorlan
{
FileLogger::FileLogger (const juce::File& file, const juce::String& banner)
    : logFile (file)
{
    if (! logFile.exists() && ! logFile.create().wasOk())
        return;

    append (banner + "\r\n");
}

FileLogger::~FileLogger() = default;

void FileLogger::logMessage (const juce::String& message)
{
    if (logFile.existsAsFile())
    {
        const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S");
        append ("[" + stamp + "] " + withCrLfLineEnds (message) + "\r\n");
    }

    std::cerr << message << std::endl;
}

juce::String FileLogger::makeStartBanner (juce::Time startTime)
{
    return "Application started at " + startTime.toString (true, true, true, false);
}

juce::String FileLogger::withCrLfLineEnds (const juce::String& text)
{
    juce::String converted;
    converted.preallocateBytes (text.getNumBytesAsUTF8() + 16);
    juce::juce_wchar previous = 0;

    for (const auto c : text)
    {
        if (c == '\n' && previous != '\r')
            converted += (juce::juce_wchar) '\r';

        converted += c;
        previous = c;
    }

    return converted;
}

void FileLogger::append (const juce::String& text) const
{
    // O_APPEND moves to the end and writes in one step, so no other writer can come in between.
    const auto fd = ::open (logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CLOEXEC);

    if (fd < 0)
        return;

    const auto* data = text.toRawUTF8();
    auto remaining = text.getNumBytesAsUTF8();

    // One write carries the whole line; a short write (a full disk) is finished rather than lost.
    while (remaining > 0)
    {
        const auto written = ::write (fd, data, remaining);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            break;

        data += written;
        remaining -= (size_t) written;
    }

    ::close (fd);
}
} // namespace vorlan
