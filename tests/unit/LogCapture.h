#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/** Collects what the code under test logs, message by message, while it is alive. */
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        logged.add (message);
    }

    juce::StringArray messages() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return logged;
    }

private:
    mutable std::mutex mutex;
    juce::StringArray logged;
};
