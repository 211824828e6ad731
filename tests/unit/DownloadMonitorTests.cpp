/*
 * Tests DownloadMonitor::start, run on a worker thread while the test thread pumps the JUCE
 * message loop and collects the status texts the monitor passes to its callback. MonitorRun waits
 * for an expected final word, and PrivateHome points HOME and XDG_CACHE_HOME at a temporary folder
 * for the installation steps. The cases cover the progress text format and the final word after a
 * full download, the words for unusable downloads and their log lines, how soon a finished
 * download is reported, and refusing file names that are not plain names before any request.
 */
#include "install/DownloadMonitor.h"

#include "LogCapture.h"
#include "SentinelTree.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>

namespace
{
/** Runs one monitor to its end on this (the message) thread and collects what it sends. */
struct MonitorRun
{
    // The callback adds texts from the monitor's side while the test thread reads them, so every
    // access takes this lock.
    std::mutex mutex;
    juce::StringArray texts;
    juce::StringArray log;

    // The folder and the capture are locals, so run keeps pumping until the last word arrives, or
    // 30 s pass, and then 1.2 s more, before they go.
    juce::StringArray run (const juce::String& url, const juce::String& softwareName, const juce::String& lastText)
    {
        TempFolder folder;
        Selection selection;
        selection.url = url;
        selection.softwareName = softwareName;

        LogCapture capture;
        // The selection is copied into the thread; the target folder is captured as a file, and
        // texts is reached through this.
        juce::Thread::launch (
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
        // The log is read only after the extra loop, so it includes the monitor's closing lines.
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
    // size bytes, all set to 0x5a.
    juce::MemoryBlock block (size);
    block.fillWith (0x5a);
    return block;
}

/** A whole ZIP archive of about size bytes holding no disk image. */
juce::MemoryBlock zipPackage (size_t size)
{
    juce::ZipFile::Builder builder;
    // Level 0 stores the data uncompressed; with true the stream keeps its own copy of the
    // temporary block.
    builder.addEntry (new juce::MemoryInputStream (package (size), true), 0, "readme.bin", juce::Time());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}
} // namespace

TEST (DownloadMonitor, ReportsProgressThenHandsOverAUsableDownload)
{
    PrivateHome home;
    TestServer server;
    server.put ("drivers/Package.zip", zipPackage (1200000));
    // The behaviour slows the answer, so several progress texts arrive before the download ends.
    server.setBehaviour ("drivers/Package.zip", juce::JSON::parse (R"({"slow": 400000})"));

    MonitorRun monitor;
    const auto url = server.url ("drivers/Package.zip").toString (false);
    const auto texts = monitor.run (url, "Sonwick", "Install error");

    const auto downloaded = texts.indexOf ("Downloaded");
    // At least two progress texts must come before "Downloaded".
    ASSERT_GE (downloaded, 2) << texts.joinIntoString (" | ");

    // Each progress text is a percentage with one decimal and a speed, for example "42.5%
    // 390KB/s".
    for (int i = 0; i < downloaded; ++i)
        EXPECT_TRUE (std::regex_match (texts[i].toStdString(), std::regex (R"(\d{1,3}\.\d% \d+(MB|KB|B)/s)")))
            << texts[i];

    // The archive holds no disk image, so the attach fails, and the worker still ends with a word so the panel
    // is not left waiting.
    EXPECT_EQ (texts.strings.getLast(), "Install error");

    EXPECT_TRUE (monitor.log.contains ("<DownloadMonitor> Download: " + url));
    EXPECT_TRUE (monitor.log.contains (
        "<DownloadMonitor::timerCallback> ENvelkor and sonwick no need to click any button, stop timer clock"));
    EXPECT_TRUE (std::any_of (monitor.log.begin(), monitor.log.end(),
                              [] (const juce::String& line) {
                                  return line.startsWith ("<DownloadMonitor> _tmpDir: ") &&
                                         line.endsWith ("/Package.zip");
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
        // An empty list means the case expects no "download failed!" line at all.
        juce::StringArray failureLines; // the four lines, when expected
    };

    // A 404 or an empty body gives "Download failed" with the diagnostic lines, while a broken
    // transfer, an unreachable host or a plain http address gives "Download error".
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

    // The one request is the "empty.dmg" case over https; the http case must not add a second.
    EXPECT_EQ (server.requestCount ("empty.dmg"), 1) << "the http address must not be requested";
}

TEST (DownloadMonitor, JudgesAFinishedDownloadAtOnceNotAtTheNextTick)
{
    PrivateHome home;
    TestServer server;
    server.put ("drivers/Small.zip", zipPackage (20000));

    // Warm up: the first connection of a process loads the certificate store.
    {
        MonitorRun warmup;
        // The first run pays the one-time certificate store load, so the timed run below measures
        // only the download.
        warmup.run (server.url ("drivers/Small.zip").toString (false), "Velkor Elite", "Install error");
    }

    (home.home / "click").createDirectory();
    // Written on the callback's thread and read by this loop, hence atomic.
    std::atomic<juce::uint32> downloadedAt { 0 };
    const auto started = juce::Time::getMillisecondCounter();
    juce::Thread::launch (
        [&, url = server.url ("drivers/Small.zip").toString (false)]
        {
            Selection selection;
            selection.url = url;
            DownloadMonitor::start (selection, home.home / "click",
                                    [&] (juce::String text)
                                    {
                                        if (text == "Downloaded")
                                            downloadedAt = juce::Time::getMillisecondCounter();
                                    });
        });

    const auto deadline = started + 10000;
    while (downloadedAt == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    ASSERT_NE (downloadedAt.load(), 0u);
    // A 20 KB file from loopback arrives in milliseconds; waiting for the first 500 ms tick would show here.
    EXPECT_LT (downloadedAt - started, 400u);
    // Gives the monitor time to finish before the server and home folder go out of scope.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1200);
}

TEST (DownloadMonitor, RefusesFileNamesThatAreNoPlainNameBeforeAnyRequest)
{
    PrivateHome home;
    TestServer server;
    const SentinelTree sentinel (home.home / "sentinel");
    const HomeAndWorkingFolder aimed (home.home / "sentinel");

    // The file name is the last part of the address: "~" is the home folder, "." and "" the download folder.
    server.put ("files/~.zip", "PK package");
    server.put ("files/~root.zip", "PK package");

    // Each address ends in a name that is not a plain file name, and the monitor must refuse it
    // before any request.
    for (const auto* path : { "files/~.zip", "files/~root.zip", "files/.", "files/..", "files/" })
    {
        MonitorRun monitor;
        const auto url = server.url (path).toString (false);
        const auto texts = monitor.run (url, "Sonwick", "Download error");

        // A refused name gives exactly one word and no progress.
        EXPECT_EQ (texts, juce::StringArray ("Download error")) << path;
        EXPECT_TRUE (std::any_of (
            monitor.log.begin(), monitor.log.end(),
            [] (const juce::String& line)
            { return line.startsWith ("<DownloadMonitor> Refused to download, the file name is not a plain name: "); }))
            << path << "\n"
            << monitor.log.joinIntoString ("\n");
        // Also the paths a client would make of "." and ".." at the end.
        for (const auto* requested : { path, "files/", "" })
            EXPECT_EQ (server.requestCount (requested), 0) << path << " requested as /" << requested;
    }

    // The test ends by requiring that sentinel.changes() reports no change at all.
    EXPECT_EQ (sentinel.changes(), "");
}
