/*
 * Runs three network consumers against a local TestServer: DownloadTask for plain transfers,
 * downloadCatalogue for replacing a catalogue file, and loadDevicePicture for a device image kept
 * in a cache folder. Each test gives server paths content or a behaviour, makes the call, then
 * checks the result, the files left on disk and the log lines gathered by LogCapture. The
 * catalogue fetch writes a fixed note first in every run of this build, which
 * withoutUnverifiedNote checks and strips so the remaining lines can be compared exactly.
 */
#include "catalogue/CatalogueFetch.h"
#include "ui/DevicePicture.h"

#include "LogCapture.h"
#include "TestServer.h"

#include <gtest/gtest.h>

namespace
{
// Byte i is the low eight bits of i * 7, for example byte 40 is 280 & 0xFF = 24, so a truncated or
// shifted copy compares unequal to a fresh block.
juce::MemoryBlock bytes (size_t size)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (i * 7);
    return block;
}

// A real PNG filled with orange, so a successful load can be recognised by its width and height.
juce::MemoryBlock pngPicture (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** The fetch's messages but the note, logged first by a build without a catalogue key, that it is unverified. */
juce::StringArray withoutUnverifiedNote (juce::StringArray log)
{
    // On an empty log, log[0] gives an empty string and remove does nothing, so a missing note
    // fails this check rather than crashing.
    EXPECT_EQ (log[0], "catalogue not verified: this build carries no catalogue key");
    log.remove (0);
    return log;
}

// Long enough for local replies, short enough that the silent and stalled cases end quickly;
// shortLimits carries the same timeout with its other two limits at 0.
constexpr int shortTimeoutMs = 2000;
constexpr DownloadTask::Limits shortLimits { shortTimeoutMs, 0, 0 };
} // namespace

TEST (DownloadTask, ReportsWhatTheServerDid)
{
    TestServer server;
    server.put ("file.bin", bytes (300000));
    server.put ("nolength.bin", bytes (5000));
    server.put ("drop.bin", bytes (200000));
    server.put ("stall.bin", bytes (200000));
    server.setBehaviour ("missing.bin", "404");
    server.setBehaviour ("nolength.bin", "nolength");
    server.setBehaviour ("drop.bin", "drop");
    server.setBehaviour ("stall.bin", "stall");

    struct Case
    {
        const char* path;
        bool error;
        int status;
        juce::int64 size;  // of the file written; -1: not checked
        juce::int64 total; // -2: not checked
    };

    // nolength delivers all 5000 bytes with an unknown total of -1; the 404 is a status rather
    // than an error; drop and stall fail after announcing 200000 bytes.
    const Case cases[] = {
        { "file.bin", false, 200, 300000, 300000 }, { "nolength.bin", false, 200, 5000, -1 },
        { "missing.bin", false, 404, -1, -2 },      { "drop.bin", true, 200, -1, 200000 },
        { "stall.bin", true, 200, -1, 200000 },
    };

    TempFolder folder;

    for (const auto& c : cases)
    {
        const auto target = folder / c.path;
        // This start takes the bare timeout, while the catalogue and picture calls below take a
        // Limits value.
        auto task = DownloadTask::start (server.url (c.path), target, shortTimeoutMs);
        ASSERT_NE (task, nullptr) << c.path;
        task->waitUntilFinished();

        EXPECT_EQ (task->hadError(), c.error) << c.path;
        EXPECT_EQ (task->statusCode(), c.status) << c.path;
        if (c.total != -2)
        {
            EXPECT_EQ (task->getTotalLength(), c.total) << c.path;
        }

        if (c.size >= 0)
        {
            EXPECT_EQ (target.getSize(), c.size) << c.path;
            EXPECT_EQ (task->getLengthDownloaded(), c.size) << c.path;
        }
    }

    juce::MemoryBlock written;
    (folder / "file.bin").loadFileAsData (written);
    // Matching lengths could hide wrong content, so the one complete file is compared byte for
    // byte.
    EXPECT_EQ (written, bytes (300000));
}

TEST (DownloadTask, NothingListeningIsAnErrorWithoutServer)
{
    TempFolder folder;
    // Port 9 on loopback: nothing listens there in the sandbox.
    auto task = DownloadTask::start (juce::URL ("https://127.0.0.1:9/x"), folder / "x", shortTimeoutMs);
    ASSERT_NE (task, nullptr);
    task->waitUntilFinished();
    EXPECT_TRUE (task->hadError());
    EXPECT_FALSE (task->reachedServer());
    // No connection means no HTTP status, so statusCode stays 0 and reachedServer false.
    EXPECT_EQ (task->statusCode(), 0);
}

TEST (DownloadTask, NoTaskWhenTheTargetCannotBeCreated)
{
    TempFolder folder;
    // A target inside a folder that does not exist yields no task, and the folder is not created.
    EXPECT_EQ (DownloadTask::start (juce::URL ("https://127.0.0.1:9/x"), folder / "missing/x", shortTimeoutMs),
               nullptr);
}

TEST (DownloadTask, RefusesAServerWhoseCertificateIsNotTrusted)
{
    TempFolder keys;
    juce::ChildProcess openssl;
    ASSERT_TRUE (openssl.start (
        juce::StringArray { "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout",
                            (keys / "key.pem").getFullPathName(), "-out", (keys / "cert.pem").getFullPathName() }));
    // Waits up to 30 seconds for the key and certificate, which the impostor server reads from the
    // two PEM paths.
    openssl.waitForProcessToFinish (30000);

    TestServer impostor ((keys / "cert.pem").getFullPathName(), (keys / "key.pem").getFullPathName());
    impostor.put ("package.dmg", "would be installed");

    TempFolder folder;
    auto task = DownloadTask::start (impostor.url ("package.dmg"), folder / "package.dmg", shortTimeoutMs);

    ASSERT_NE (task, nullptr);
    task->waitUntilFinished();
    EXPECT_TRUE (task->hadError());
    EXPECT_FALSE (task->reachedServer());

    // The failed task may leave the target behind, but never with the impostor's body in it.
    EXPECT_NE ((folder / "package.dmg").loadFileAsString(), "would be installed");
}

TEST (CatalogueFetch, ReplacesTheCatalogueOnlyWithANonEmptyBody)
{
    TestServer server;
    const juce::String fresh = "<list><item pid=\"1\"/></list>";
    server.put ("ok/list.xml", fresh);
    server.setBehaviour ("empty/list.xml", "empty");
    server.setBehaviour ("error/list.xml", "500");
    server.setBehaviour ("silent/list.xml", "silent");
    server.setBehaviour ("stall/list.xml", "stall");
    // The stalled path is given an 80000-byte body, 20000 copies of the four-byte <x/>.
    server.put ("stall/list.xml", juce::String::repeatedString ("<x/>", 20000));

    struct Case
    {
        const char* path;
        const char* logged; // the line before the path line, or "" when there is none
        bool replaced;
    };

    // The 500 case is logged as a success and replaces the file: the fetch goes by whether a
    // non-empty body arrived, not by the status; empty, silent and stalled replies keep the
    // previous text.
    const Case cases[] = {
        { "ok/list.xml", "XML file downloaded successfully: ", true },
        { "empty/list.xml", "Failed to download XML file", false },
        { "error/list.xml", "XML file downloaded successfully: ", true },
        { "silent/list.xml", "Failed to download XML file", false }, // answered nothing in time
        { "stall/list.xml", "Failed to download XML file", false },
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto catalogue = folder / "list.xml";
        // Known prior content lets the check below tell a replaced catalogue from a kept one by
        // comparing with "previous".
        catalogue.replaceWithText ("previous");

        LogCapture capture;
        downloadCatalogue (server.url (c.path), catalogue, {}, shortLimits);
        const auto log = withoutUnverifiedNote (capture.messages());

        ASSERT_FALSE (log.isEmpty()) << c.path;
        // Whatever the outcome, the catalogue's full path is always the last line logged.
        EXPECT_EQ (log[log.size() - 1], catalogue.getFullPathName()) << c.path;

        if (juce::String (c.logged).isEmpty())
        {
            EXPECT_EQ (log.size(), 1) << c.path << ": " << log.joinIntoString ("|");
        }
        else
            EXPECT_TRUE (log[0].startsWith (c.logged)) << c.path << ": " << log[0];

        EXPECT_EQ (catalogue.loadFileAsString() != "previous", c.replaced) << c.path;

        if (c.replaced)
        {
            // After a replacement, no temp_download.xml may be left beside the catalogue.
            EXPECT_FALSE (catalogue.getSiblingFile ("temp_download.xml").exists()) << c.path;
        }
    }
}

TEST (CatalogueFetch, FailedReplacementKeepsThePreviousCatalogue)
{
    TestServer server;
    server.put ("list.xml", "<list/>");

    TempFolder folder;
    const auto catalogue = folder / "list.xml";
    // A non-empty folder where the catalogue is: it cannot be replaced, and must not be lost either.
    catalogue.createDirectory();
    // The child file makes the folder non-empty and is read back afterwards to prove nothing under
    // it was removed.
    catalogue.getChildFile ("keep").replaceWithText ("old");

    LogCapture capture;
    downloadCatalogue (server.url ("list.xml"), catalogue, {}, shortLimits);

    // Only the path line remains: no success line is logged when the replacement fails.
    EXPECT_EQ (withoutUnverifiedNote (capture.messages()), juce::StringArray (catalogue.getFullPathName()));
    EXPECT_EQ (catalogue.getChildFile ("keep").loadFileAsString(), "old");
}

TEST (DevicePicture, DownloadsOnceThenReadsTheCachedFile)
{
    TestServer server;
    server.put ("pics/d1.png", pngPicture (40, 20));
    TempFolder cache;
    // Neither folder exists yet, so the first load must create them to save the picture there.
    const auto folder = cache / "Orvessa/Merrowby";
    const auto address = server.url ("pics/d1.png").toString (false);

    {
        LogCapture capture;
        const auto image = loadDevicePicture (address, folder, shortLimits);
        EXPECT_EQ (image.getWidth(), 40);
        // First call: no cached file, logged as not found, then the download is saved under the
        // name d1.png taken from the address.
        EXPECT_EQ (capture.messages(), juce::StringArray (juce::String ("<InterfaceComponent::loadImage> not found"),
                                                          "<InterfaceComponent::loadImage> download successfully: " +
                                                              folder.getChildFile ("d1.png").getFullPathName()));
    }

    {
        LogCapture capture;
        const auto image = loadDevicePicture (address, folder, shortLimits);
        EXPECT_EQ (image.getHeight(), 20);
        // Second call finds d1.png in the folder and logs that no download is needed; requestCount
        // below confirms the server was asked once.
        EXPECT_EQ (capture.messages(),
                   juce::StringArray ("<InterfaceComponent::loadImage> exist pic, not need to download: " +
                                      folder.getChildFile ("d1.png").getFullPathName()));
    }

    EXPECT_EQ (server.requestCount ("pics/d1.png"), 1);
    // temp_download must not be left in the cache folder after a successful download.
    EXPECT_FALSE (folder.getChildFile ("temp_download").exists());
}

TEST (DevicePicture, FailuresGiveNoPictureAndLeaveNoDownloadFile)
{
    TestServer server;
    server.setBehaviour ("pics/empty.png", "empty");
    server.put ("pics/stall.png", bytes (100000));
    server.setBehaviour ("pics/stall.png", "stall");
    server.put ("pics/garbage.png", "this is not an image");

    struct Case
    {
        juce::String address;
        juce::String lastLog;
    };

    // Empty and stalled bodies end as download failed; an unreachable host and an empty address
    // end with the not-found line; the garbage file downloads but does not decode, and its log is
    // not checked.
    const Case cases[] = {
        { server.url ("pics/empty.png").toString (false), "<InterfaceComponent::loadImage> download failed" },
        { server.url ("pics/stall.png").toString (false), "<InterfaceComponent::loadImage> download failed" },
        { "https://127.0.0.1:9/pics/nobody.png", "<InterfaceComponent::loadImage> not found" },
        { "", "<InterfaceComponent::loadImage> not found" },
        { server.url ("pics/garbage.png").toString (false), "" }, // downloaded, but not an image
    };

    for (const auto& c : cases)
    {
        TempFolder cache;
        const auto folder = cache / "Merrowby";

        LogCapture capture;
        // Every failure gives an invalid Image rather than a partial picture.
        EXPECT_FALSE (loadDevicePicture (c.address, folder, shortLimits).isValid()) << c.address;

        if (c.lastLog.isNotEmpty())
        {
            EXPECT_EQ (capture.messages().strings.getLast(), c.lastLog) << c.address;
        }

        // No case, not even the garbage download, may leave temp_download in the cache folder.
        EXPECT_FALSE (folder.getChildFile ("temp_download").exists()) << c.address;
    }
}
