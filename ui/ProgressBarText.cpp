/*
 * Turns download figures into the progress bar's text. SpeedEstimate keeps a deque of (time,
 * running byte total) samples trimmed to a sliding window, and its rate feeds progressBarText.
 * That function joins a percentage, or the byte count when the total is unknown, with speedText
 * and an optional durationText, using one shared separator. The trimming relies on samples
 * arriving in time order.
 */
#include "ui/ProgressBarText.h"

#include <cmath>

namespace vorlan
{
void SpeedEstimate::add (double seconds, juce::int64 bytes)
{
    // Bytes are a running total, not a chunk size. Example with a 3 s window and samples at 0, 1,
    // 2 and 3.5: adding one at 4.5 drops the sample at 0, since the one at 1 lies at or before
    // 1.5; it then stops, because 2 is after 1.5.
    samples.push_back ({ seconds, bytes });

    // Keep one sample at or before the window's start, so the window is always fully spanned.
    while (samples.size() > 2 && samples[1].seconds <= seconds - window)
        samples.pop_front();
}

double SpeedEstimate::bytesPerSecond() const
{
    if (samples.size() < 2)
        return 0.0;

    const auto& first = samples.front();
    const auto& last = samples.back();
    const auto span = last.seconds - first.seconds;

    // Spans under 0.2 s give 0, so samples that are nearly simultaneous cannot produce a huge
    // rate. The jmax turns a negative rate, from a running total that went down, into 0.
    return span < 0.2 ? 0.0 : juce::jmax (0.0, (double) (last.bytes - first.bytes) / span);
}

namespace
{
juce::String sizeText (double bytes, const char* suffix)
{
    // Units are binary. KB and B are rounded to whole numbers, while MB and GB keep one decimal:
    // 1536 bytes gives "2 KB", and 1572864 gives "1.5 MB".
    constexpr double kilo = 1024.0, mega = kilo * 1024.0, giga = mega * 1024.0;

    if (bytes >= giga)
        return juce::String (bytes / giga, 1) + " GB" + suffix;
    if (bytes >= mega)
        return juce::String (bytes / mega, 1) + " MB" + suffix;
    if (bytes >= kilo)
        return juce::String (juce::roundToInt (bytes / kilo)) + " KB" + suffix;

    return juce::String (juce::roundToInt (bytes)) + " B" + suffix;
}

const juce::String separator = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
} // namespace

juce::String speedText (double bytesPerSecond)
{
    return sizeText (bytesPerSecond, "/s");
}

juce::String durationText (double seconds)
{
    // A negative input clamps to 0 and fractions round up, so 41.2 s shows as "0:42" rather than
    // under-reporting the wait. 3723 s gives "1:02:03".
    const auto total = (juce::int64) std::ceil (juce::jmax (0.0, seconds));
    const auto hours = total / 3600, minutes = (total / 60) % 60, rest = total % 60;
    const auto twoDigits = [] (juce::int64 value) { return juce::String (value).paddedLeft ('0', 2); };

    if (hours > 0)
        return juce::String (hours) + ":" + twoDigits (minutes) + ":" + twoDigits (rest);

    return juce::String (minutes) + ":" + twoDigits (rest);
}

juce::String progressBarText (juce::int64 downloaded, juce::int64 total, double bytesPerSecond,
                              const juce::String& language)
{
    const auto speed = speedText (bytesPerSecond);

    // A total of zero or less means the size is unknown, so the bytes so far are shown instead of
    // a percentage.
    if (total <= 0)
        return sizeText ((double) downloaded, "") + separator + speed;

    // Integer division truncates, so 999 of 1000 bytes shows 99%. The clamp keeps a count above
    // the total, or a negative one, within 0 to 100.
    const auto percent = (int) juce::jlimit<juce::int64> (0, 100, downloaded * 100 / total);
    auto text = juce::String (percent) + "%" + separator + speed;

    // No estimate while nothing moves: an endless time would say nothing.
    if (bytesPerSecond >= 1.0 && downloaded < total)
    {
        const auto left = durationText ((double) (total - downloaded) / bytesPerSecond);
        text << separator
             << (language == "en" ? left + " left"
                                  : juce::String (juce::CharPointer_UTF8 ("\xe5\x89\xa9\xe4\xbd\x99 ")) + left);
    }

    return text;
}
} // namespace vorlan
