/*
 * Runs DownloadTask against a local TestServer whose paths serve content or a set behaviour (404,
 * no length, dropped or stalled connection), and against endpoints that are unreachable or present
 * an untrusted certificate. Each test starts a task, waits until it finishes and only then reads
 * the error flag, status code, lengths and the file on disk, so every check sees the final state
 * of the transfer.
 */
#include "catalogue/DownloadTask.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "TestData.h"
#include "TestServer.h"

#include <gtest/gtest.h>

namespace
{
// Passed as the timeout to every start call here, so a stalled transfer ends as an error within
// two seconds instead of holding up the test.
constexpr int shortTimeoutMs = 2000;
constexpr DownloadTask::Limits shortLimits { shortTimeoutMs, 0, 0 };
} // namespace

TEST (DownloadTask, ReportsWhatTheServerDid)
{
    TestServer server;
    server.put ("file.bin", patternBytes (300000));
    server.put ("nolength.bin", patternBytes (5000));
    server.put ("drop.bin", patternBytes (200000));
    server.put ("stall.bin", patternBytes (200000));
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

    // nolength sends no length, so the total is -1 while all 5000 bytes still land; a 404 is
    // reported as a status, not an error; drop and stall fail after announcing 200000 bytes.
    const Case cases[] = {
        { "file.bin", false, 200, 300000, 300000 }, { "nolength.bin", false, 200, 5000, -1 },
        { "missing.bin", false, 404, -1, -2 },      { "drop.bin", true, 200, -1, 200000 },
        { "stall.bin", true, 200, -1, 200000 },
    };

    TempFolder folder;

    for (const auto& c : cases)
    {
        const auto target = folder / c.path;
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

    // Equal sizes would not catch wrong bytes, so the one complete download is also compared byte
    // for byte with the pattern.
    juce::MemoryBlock written;
    (folder / "file.bin").loadFileAsData (written);
    EXPECT_EQ (written, patternBytes (300000));
}

TEST (DownloadTask, NothingListeningIsAnErrorWithoutServer)
{
    TempFolder folder;
    // Port 9 on loopback: nothing listens there in the sandbox.
    auto task = DownloadTask::start (juce::URL ("https://127.0.0.1:9/x"), folder / "x", shortTimeoutMs);
    ASSERT_NE (task, nullptr);
    task->waitUntilFinished();
    EXPECT_TRUE (task->hadError());
    // reachedServer tells a failed connection apart from a server that answered with an error
    // code; with no answer the status stays 0.
    EXPECT_FALSE (task->reachedServer());
    EXPECT_EQ (task->statusCode(), 0);
}

TEST (DownloadTask, NoTaskWhenTheTargetCannotBeCreated)
{
    TempFolder folder;
    // start gives no task at all when the target lies in a folder that does not exist; that folder
    // is not created for it.
    EXPECT_EQ (DownloadTask::start (juce::URL ("https://127.0.0.1:9/x"), folder / "missing/x", shortTimeoutMs),
               nullptr);
}

TEST (DownloadTask, RefusesAServerWhoseCertificateIsNotTrusted)
{
    TempFolder keys;
    juce::ChildProcess openssl;
    // A one-day self-signed certificate valid for the name localhost: the name matches, but no
    // trusted authority signed it, so only the trust check can reject it.
    ASSERT_TRUE (openssl.start (
        juce::StringArray { "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout",
                            (keys / "key.pem").getFullPathName(), "-out", (keys / "cert.pem").getFullPathName() }));
    openssl.waitForProcessToFinish (30000);

    TestServer impostor ((keys / "cert.pem").getFullPathName(), (keys / "key.pem").getFullPathName());
    impostor.put ("package.dmg", "would be installed");

    TempFolder folder;
    auto task = DownloadTask::start (impostor.url ("package.dmg"), folder / "package.dmg", shortTimeoutMs);

    ASSERT_NE (task, nullptr);
    task->waitUntilFinished();
    EXPECT_TRUE (task->hadError());
    // A refused handshake counts as never reaching the server, just like a closed port.
    EXPECT_FALSE (task->reachedServer());

    // The target may exist after the failure, but it must not hold the body the impostor served.
    EXPECT_NE ((folder / "package.dmg").loadFileAsString(), "would be installed");
}
