/*
 * Checks FileLogger, which writes a banner line when made and then each message as a time-stamped
 * line ending in CR LF, appending to what the file already holds. Tests cover message shapes, both
 * clock formats, a second logger on the same file, a file that was deleted or cannot be created,
 * and many threads logging at once. Because stamps change from run to run, loggedAfterBanner drops
 * the banner line and replaces each stamp with [T] before texts are compared.
 */
#include "app/FileLogger.h"

#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace
{
// Anchored at the start, so the stamp must be the line's first bytes, with a two-digit hour of the
// 24-hour clock.
const std::regex stampPrefix (R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )");

// The file's bytes after the banner line, with each leading time stamp replaced by "[T] ".
std::string loggedAfterBanner (const juce::File& file)
{
    const auto text = file.loadFileAsString().toStdString();
    // Skips to just past the first CR LF, which ends the banner line.
    auto body = text.substr (text.find ("\r\n") + 2);
    return std::regex_replace (body, std::regex (R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )"), "[T] ");
}
} // namespace

TEST (FileLogger, WritesEachMessageAsStampedCrLfLines)
{
    struct Case
    {
        const char* message;
        const char* inFile;
    };

    // A lone LF becomes CR LF, an existing CR LF is kept and one more added, a lone CR passes
    // unchanged, UTF-8 text is kept byte for byte, and an empty message still yields a stamped
    // line.
    const Case cases[] = {
        { "", "[T] \r\n" },
        { "plain", "[T] plain\r\n" },
        { "\ntext after a line feed", "[T] \r\ntext after a line feed\r\n" },
        { "two\nlines", "[T] two\r\nlines\r\n" },
        { "already\r\n", "[T] already\r\n\r\n" },
        { "lone\rreturn", "[T] lone\rreturn\r\n" },
        { "\xe4\xb8\xad\xe6\x96\x87 /tmp/\xe8\xb7\xaf\xe5\xbe\x84",
          "[T] \xe4\xb8\xad\xe6\x96\x87 /tmp/\xe8\xb7\xaf\xe5\xbe\x84\r\n" },
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto file = folder / "Orvessa/Vorlan/runtimeLog.txt";

        // Neither Orvessa nor Vorlan exists yet; the logger creates the folders before writing the
        // banner.
        FileLogger logger (file, "Application started at 1 Jan 2026 1:02:03pm");
        logger.logMessage (juce::String::fromUTF8 (c.message));

        EXPECT_EQ (file.loadFileAsString().upToFirstOccurrenceOf ("\r\n", true, false),
                   "Application started at 1 Jan 2026 1:02:03pm\r\n");
        EXPECT_EQ (loggedAfterBanner (file), c.inFile) << "message: " << c.message;
    }
}

TEST (FileLogger, StampsUseTheTwentyFourHourClock)
{
    TempFolder folder;
    const auto file = folder / "log.txt";
    FileLogger logger (file, "banner");
    logger.logMessage ("x");

    const auto line = file.loadFileAsString().fromFirstOccurrenceOf ("\r\n", false, false).toStdString();
    EXPECT_TRUE (std::regex_search (line, stampPrefix)) << line;
}

TEST (FileLogger, BannerUsesTheTwelveHourClock)
{
    // 15:04:09 on 11 December 2025, local time.
    const juce::Time afternoon (2025, 11, 11, 15, 4, 9, 0, true);
    EXPECT_EQ (FileLogger::makeStartBanner (afternoon), "Application started at 11 Dec 2025 3:04:09pm");

    // Month 0 is January, and hour 0 shows as 12am on the twelve-hour clock.
    const juce::Time morning (2026, 0, 2, 0, 5, 0, 0, true);
    EXPECT_EQ (FileLogger::makeStartBanner (morning), "Application started at 2 Jan 2026 12:05:00am");
}

TEST (FileLogger, SecondRunAppendsASecondBanner)
{
    TempFolder folder;
    const auto file = folder / "log.txt";

    {
        FileLogger first (file, "first banner");
        first.logMessage ("one");
    }
    FileLogger second (file, "second banner");

    // The helper drops only the first banner, leaving the first run's message followed by the
    // second run's banner.
    EXPECT_EQ (loggedAfterBanner (file), "[T] one\r\nsecond banner\r\n");
}

TEST (FileLogger, DeletedFileIsNotRecreated)
{
    TempFolder folder;
    const auto file = folder / "log.txt";
    FileLogger logger (file, "banner");

    // Once the file is gone, later messages go nowhere rather than creating a new file.
    ASSERT_TRUE (file.deleteFile());
    logger.logMessage ("lost");

    EXPECT_FALSE (file.exists());
}

TEST (FileLogger, UnwritableFolderMeansNoFileAndNoFailure)
{
    TempFolder folder;
    // A file where the log folder should be: the folder cannot be created, as with no write permission.
    (folder / "Orvessa").replaceWithText ("in the way");
    const auto file = folder / "Orvessa/Vorlan/runtimeLog.txt";

    FileLogger logger (file, "banner");
    // The constructor and logMessage must return normally even though no file can be opened.
    logger.logMessage ("to standard error only");

    EXPECT_FALSE (file.exists());
}

TEST (FileLogger, ConcurrentMessagesStayWhole)
{
    TempFolder folder;
    const auto file = folder / "log.txt";
    FileLogger logger (file, "banner");

    // 8 threads times 200 messages gives 1600 lines of over 300 bytes each, long enough for
    // unsynchronised writes to split lines.
    constexpr int threads = 8, perThread = 200;
    const auto payload = juce::String::repeatedString ("x", 300);
    std::vector<std::thread> writers;

    for (int t = 0; t < threads; ++t)
        writers.emplace_back (
            [&, t]
            {
                for (int i = 0; i < perThread; ++i)
                    logger.logMessage ("thread " + juce::String (t) + " message " + juce::String (i) + " " + payload);
            });

    for (auto& w : writers)
        w.join();

    juce::StringArray lines;
    // Each CR and each LF is a break, and empties are dropped, so each stored line becomes one
    // entry.
    lines.addTokens (file.loadFileAsString().fromFirstOccurrenceOf ("\r\n", false, false), "\r\n", "");
    lines.removeEmptyStrings();

    ASSERT_EQ (lines.size(), threads * perThread);
    std::set<juce::String> seen;

    for (const auto& line : lines)
    {
        ASSERT_TRUE (
            std::regex_match (line.toStdString(), std::regex (R"(\[[-0-9: ]{19}\] thread \d+ message \d+ x{300})")))
            << line;
        seen.insert (line.fromFirstOccurrenceOf ("] ", false, false));
    }

    // 1600 distinct texts prove no message was lost or written twice.
    EXPECT_EQ ((int) seen.size(), threads * perThread);
}
