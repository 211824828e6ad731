#pragma once

#include <juce_core/juce_core.h>

#include <deque>

namespace vorlan
{
/** The transfer speed over the last few seconds, so the figure on the bar does not jump from tick to tick. */
class SpeedEstimate
{
public:
    explicit SpeedEstimate (double windowSeconds = 3.0)
        : window (windowSeconds)
    {
    }

    /** Notes that bytes had arrived in all at the given moment (seconds, from any fixed start). */
    void add (double seconds, juce::int64 bytes);

    /** Bytes per second over the window; 0 until two notes are far enough apart. */
    double bytesPerSecond() const;

    void reset() { samples.clear(); }

private:
    struct Sample
    {
        double seconds;
        juce::int64 bytes;
    };

    double window;
    std::deque<Sample> samples;
};

/** What the progress bar says while a package arrives, in the display language ("en" or "cn"): the percentage,
    the speed and the time left, such as "34% · 3.2 MB/s · 0:42 left" or "34% · 3.2 MB/s · 剩余 0:42"; with an
    unknown total, the bytes so far and the speed. */
juce::String progressBarText (juce::int64 downloaded, juce::int64 total, double bytesPerSecond,
                              const juce::String& language);

/** "512 B/s", "340 KB/s", "3.2 MB/s": units of 1024. */
juce::String speedText (double bytesPerSecond);

/** "0:42", "12:05", "1:02:03". */
juce::String durationText (double seconds);
} // namespace vorlan
