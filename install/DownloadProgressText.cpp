#include "install/DownloadProgressText.h"

namespace vorlan
{
namespace DownloadProgressText
{
juce::String speed (juce::int64 bytesThisTick)
{
    // Half a second per tick: 524288 bytes a tick are 1 MB/s, 512 bytes 1 KB/s.
    if (bytesThisTick >= 524288)
        return juce::String (bytesThisTick / 524288) + "MB/s";

    if (bytesThisTick >= 512)
        return juce::String (bytesThisTick / 512) + "KB/s";

    return juce::String (bytesThisTick * 2) + "B/s";
}

juce::String percentage (juce::int64 downloaded, juce::int64 totalLength)
{
    const auto share =
        totalLength > 0 ? juce::jlimit (0.0, 100.0, (double) downloaded / (double) totalLength * 100.0) : 0.0;
    return juce::String::formatted ("%.1f%%", share);
}
} // namespace DownloadProgressText
} // namespace vorlan
