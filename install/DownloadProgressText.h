#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** The progress report sent every 500 ms tick of a download, such as "45.3% 3MB/s". */
namespace DownloadProgressText
{
/** The speed from the bytes of one 500 ms tick, truncated: "3MB/s", "512KB/s" or "800B/s". */
juce::String speed (juce::int64 bytesThisTick);

/** "45.3%". When the server announced no length the share is unknown and reads "0.0%"; it never exceeds 100. */
juce::String percentage (juce::int64 downloaded, juce::int64 totalLength);
} // namespace DownloadProgressText
} // namespace vorlan
