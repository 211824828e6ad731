#include "install/DownloadMonitor.h"

#include "LogCapture.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <thread>

namespace
{
/** Runs one monitor to its end on this (the message) thread and collects what it sends. */
struct MonitorRun
{
    std::mutex mutex;
    juce::StringArray texts;
    juce::StringArray log;

    juce::StringArray run (const juce::String& url, const juce::String& softwareName, const juce::String& lastText)
    {
        TempFolder folder;
        Selection selection;
        selection.url = url;
        selection.softwareName = softwareName;

        LogCapture capture;
        std::thread launcher (
            [&, selection, target = folder.get()]
            {
                DownloadMonitor::start (selection, target,
                                        [this] (juce::String text)
                                        {
                                            const std::lock_guard<std::mutex> lock (mutex);
                                            texts.add (text);
                                        });
            });

        const auto deadline = juce::Time::getMillisecondCounter() + 30000;

        while (! received (lastText) && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        // One more tick after the hand-over, and the release of the monitor.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1200);
        launcher.join();
        log = capture.messages();

        const std::lock_guard<std::mutex> lock (mutex);
        return texts;
    }

    bool received (const juce::String& text)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return texts.contains (text);
    }
};

/** HOME and XDG_CACHE_HOME in a temporary folder, so the installation side writes nothing real. */
struct PrivateHome
{
    TempFolder home;
    PrivateHome()
    {
        ::setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CACHE_HOME", (home / "cache").getFullPathName().toRawUTF8(), 1);
    }
};

juce::MemoryBlock package (size_t size)
{
    juce::MemoryBlock block (size);
    block.fillWith (0x5a);
    return block;
}
} // namespace

TEST (DownloadMonitor, ReportsProgressThenHandsOverAUsableDownload)
{
    PrivateHome home;
    TestServer server;
    server.put ("drivers/Package.dmg", package (1200000));
    server.setBehaviour ("drivers/Package.dmg", juce::JSON::parse (R"({"slow": 400000})"));

    MonitorRun monitor;
    const auto url = server.url ("drivers/Package.dmg").toString (false);
    const auto texts = monitor.run (url, "Sonwick", "Install error");

    const auto downloaded = texts.indexOf ("Downloaded");
    ASSERT_GE (downloaded, 2) << texts.joinIntoString (" | ");

    for (int i = 0; i < downloaded; ++i)
        EXPECT_TRUE (std::regex_match (texts[i].toStdString(), std::regex (R"(\d{1,3}\.\d% \d+(MB|KB|B)/s)")))
            << texts[i];

    // The tool the worker needs is not beside the test program: the attach fails, and the worker still ends
    // with a word so the panel is not left waiting.
    EXPECT_EQ (texts.strings.getLast(), "Install error");

    EXPECT_TRUE (monitor.log.contains ("<DownloadMonitor> Download: " + url));
    EXPECT_TRUE (monitor.log.contains (
        "<DownloadMonitor::timerCallback> ENvelkor and sonwick no need to click any button, stop timer clock"));
    EXPECT_TRUE (std::any_of (monitor.log.begin(), monitor.log.end(),
                              [] (const juce::String& line) {
                                  return line.startsWith ("<DownloadMonitor> _tmpDir: ") &&
                                         line.endsWith ("/Package.dmg");
                              }));
    EXPECT_TRUE (monitor.log.contains ("<handleDownloadResult> Failed to mount DMG"));
}

TEST (DownloadMonitor, UnusableDownloadsEndInAFailureWord)
{
    PrivateHome home;
    TestServer server;
    server.setBehaviour ("missing.dmg", "404");
    server.setBehaviour ("empty.dmg", "empty");
    server.put ("drop.dmg", package (300000));
    server.setBehaviour ("drop.dmg", "drop");

    struct Case
    {
        juce::String url;
        const char* word;
        juce::StringArray failureLines; // the four lines, when expected
    };

    const Case cases[] = {
        { server.url ("missing.dmg").toString (false),
          "Download failed",
          { "<handleDownloadResult> download failed!", "statuscode: 404", "existsAsFile() == true" } },
        { server.url ("empty.dmg").toString (false),
          "Download failed",
          { "<handleDownloadResult> download failed!", "statuscode: 200", "existsAsFile() == true", "filesize: 0" } },
        { server.url ("drop.dmg").toString (false), "Download error", {} },
        { "https://127.0.0.1:9/nobody.dmg", "Download error", {} },
        // Installed code only comes over an authenticated connection.
        { server.url ("empty.dmg").toString (false).replace ("https://", "http://"), "Download error", {} },
    };

    for (const auto& c : cases)
    {
        MonitorRun monitor;
        const auto texts = monitor.run (c.url, "Velkor Elite", c.word);

        EXPECT_EQ (texts.strings.getLast(), c.word) << c.url;
        EXPECT_FALSE (texts.contains ("Downloaded")) << c.url;

        for (const auto& line : c.failureLines)
            EXPECT_TRUE (monitor.log.contains (line)) << c.url << ": " << line;

        if (c.failureLines.isEmpty())
        {
            EXPECT_FALSE (monitor.log.contains ("<handleDownloadResult> download failed!")) << c.url;
        }
    }

    EXPECT_EQ (server.requestCount ("empty.dmg"), 1) << "the http address must not be requested";
}
