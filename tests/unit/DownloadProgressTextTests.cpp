/*
 * Checks the two progress formatters: speed turns a byte count taken over a half-second tick into
 * a per-second rate with B, KB or MB, and percentage prints one decimal place and keeps the result
 * between 0.0% and 100.0%.
 */
#include "install/DownloadProgressText.h"

#include <gtest/gtest.h>

TEST (DownloadProgressText, SpeedFromBytesPerHalfSecondTick)
{
    // The count is doubled, then truncated: 511 gives 1022B/s, still under 1024; 524287 gives
    // 1048574, which is 1023.99 KB and shows as 1023KB/s.
    const std::pair<juce::int64, const char*> cases[] = {
        { 0, "0B/s" },       { 511, "1022B/s" },   { 512, "1KB/s" },     { 524287, "1023KB/s" },
        { 524288, "1MB/s" }, { 1048575, "1MB/s" }, { 1048576, "2MB/s" },
    };

    for (const auto& [bytes, text] : cases)
        EXPECT_EQ (DownloadProgressText::speed (bytes), text) << bytes;
}

TEST (DownloadProgressText, PercentageHasOneDecimalAndStaysSane)
{
    struct Case
    {
        juce::int64 downloaded, total;
        const char* text;
    };

    // A total of -1 or 0 gives 0.0% rather than a division, and 2000 of 1000 is capped at 100.0%.
    for (const auto& c : { Case { 453, 1000, "45.3%" }, Case { 1000, 1000, "100.0%" }, Case { 0, 1000, "0.0%" },
                           Case { 5000, -1, "0.0%" }, Case { 5000, 0, "0.0%" }, Case { 2000, 1000, "100.0%" } })
        EXPECT_EQ (DownloadProgressText::percentage (c.downloaded, c.total), c.text)
            << c.downloaded << " of " << c.total;
}
