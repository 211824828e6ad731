/*
 * Runs DownloadTask against a local TestServer. A JSON behaviour for each path makes the server
 * drop transfers, ignore Range, swap files between attempts, or answer a resumed range wrongly.
 * For each case the test checks whether the task failed and which retry offsets were logged. For
 * successes it also checks that the written file matches the expected bytes, that the status is
 * 200, and that the task's digest matches sha256sum of the written file. A fresh LogCapture for
 * each case collects only that case's log lines.
 */
#include "catalogue/DownloadTask.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

using namespace vorlan;

namespace
{
// The same seed always gives the same bytes, and the two seeds give first and second different
// contents.
juce::MemoryBlock content (size_t size, int seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) random.nextInt (256);
    return block;
}

// sha256sum prints the hex digest before a space, so the text up to the first space is the digest.
juce::String sha256Of (const juce::File& file)
{
    juce::ChildProcess process;
    process.start (juce::StringArray { "sha256sum", file.getFullPathName() });
    return process.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false);
}

constexpr DownloadTask::Limits resumable { 2000, 0, 0, 3, true };
} // namespace

TEST (Resume, ABrokenTransferIsTakenUpAgainAndEndsWithTheWholeFile)
{
    // first is 400000 bytes, so a drop at half is the logged offset 200000. a.bin and b.bin are
    // the two versions a "versions" behaviour switches between.
    TestServer server;
    const auto first = content (400000, 1), second = content (300000, 2);
    // An empty 200 answer to the resumed request counts as the whole file, so the expected result
    // is empty.
    const juce::MemoryBlock nothing;
    server.put ("a.bin", first);
    server.put ("b.bin", second);

    struct Case
    {
        const char* what;
        const char* behaviour;
        const juce::MemoryBlock* expected; // nullptr: the download fails
        juce::StringArray retries;         // the offsets logged, in order
    };

    // After three drops the task fails with only two retries logged. A short or refused range
    // restarts from byte 0, and an interrupted resumption retries from the same offset.
    const Case cases[] = {
        { "drop at half, then resumed", R"({"resumable": {"drop_first": 1}})", &first, { "from byte 200000" } },
        { "server ignores Range",
          R"({"resumable": {"drop_first": 1, "ignore_range": true}})",
          &first,
          { "from byte 200000" } },
        { "file changed between attempts",
          R"({"resumable": {"drop_first": 1, "versions": ["a.bin", "b.bin"]}})",
          &second,
          { "from byte 200000" } },
        { "two drops, then the rest",
          R"({"resumable": {"drop_first": 2}})",
          &first,
          { "from byte 200000", "from byte 300000" } },
        { "three drops", R"({"resumable": {"drop_first": 3}})", nullptr, { "from byte 200000", "from byte 300000" } },
        // Servers that answer the range wrongly: nothing stale or partial may pass for the whole file.
        { "the rest answered by an empty whole file",
          R"({"resumable": {"drop_first": 1, "resumed": "empty_200"}})",
          &nothing,
          { "from byte 200000" } },
        { "the rest answered with only part of it",
          R"({"resumable": {"drop_first": 1, "resumed": "short_206"}})",
          &first,
          { "from byte 200000", "from byte 0" } },
        { "a broken error page is not resumed",
          R"({"resumable": {"drop_first": 1, "first_status": 404}})",
          &first,
          { "from byte 0" } },
        { "the range refused, without a length",
          R"({"resumable": {"drop_first": 1, "resumed": "bare_416"}})",
          &first,
          { "from byte 200000", "from byte 0" } },
        { "a range whose numbers do not fit",
          R"({"resumable": {"drop_first": 1, "resumed": "huge_range"}})",
          &first,
          { "from byte 200000", "from byte 0" } },
        { "a resumption that breaks off before its body is resumed again",
          R"({"resumable": {"drop_first": 1, "bodiless": [1]}})",
          &first,
          { "from byte 200000", "from byte 200000" } },
        { "the range refused, with a page",
          R"({"resumable": {"drop_first": 1, "resumed": "page_416"}})",
          &first,
          { "from byte 200000", "from byte 0" } },
    };

    // Each case has a path of its own, so the server counts its answers afresh.
    const auto pathOf = [&cases] (const Case& c) { return "x/" + juce::String (&c - cases) + ".bin"; };

    // Every path and behaviour is registered before any download starts.
    for (const auto& c : cases)
    {
        server.setBehaviour (pathOf (c), juce::JSON::parse (c.behaviour));
        server.put (pathOf (c), first);
    }

    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto target = folder / "package.bin";
        // The capture is created after the server and destroyed at the end of each iteration, so
        // the retry lines belong to this case alone.
        LogCapture capture;
        auto task = DownloadTask::start (server.url (pathOf (c)), target, resumable);
        ASSERT_NE (task, nullptr);
        task->waitUntilFinished();

        EXPECT_EQ (task->hadError(), c.expected == nullptr) << c.what << ": " << task->errorText();

        // A retry line contains " of 2 " then "from byte N" then a colon, and only the "from byte
        // N" part is kept.
        juce::StringArray retries;
        for (const auto& line : capture.messages())
            if (line.startsWith ("<DownloadTask> retry "))
                retries.add (
                    line.fromFirstOccurrenceOf (" of 2 ", false, false).upToFirstOccurrenceOf (":", false, false));
        EXPECT_EQ (retries, c.retries) << c.what << ": " << capture.messages().joinIntoString ("\n");

        if (c.expected != nullptr)
        {
            juce::MemoryBlock written;
            target.loadFileAsData (written);
            // The framework's comparison of two empty blocks hands memcmp a null pointer.
            EXPECT_TRUE (written.getSize() == c.expected->getSize() && (written.isEmpty() || written == *c.expected))
                << c.what << ": " << written.getSize() << " bytes";
            // The status must read 200 even when the file was assembled from resumed parts.
            EXPECT_EQ (task->statusCode(), 200) << c.what;
            EXPECT_EQ (task->sha256(), sha256Of (target)) << c.what << ": the digest spans the resumed parts";
        }
    }
}

// The redirect answer carries a 20000000-byte body. With default-constructed Limits the task is
// expected to end in an error instead of following the redirect.
TEST (Resume, ARedirectsBodyIsBoundedToo)
{
    TestServer server;
    server.put ("real.bin", content (1000, 3));
    server.setBehaviour ("fat.bin",
                         juce::JSON::parse (R"({"redirect": "https://localhost:{port}/real.bin", "body": 20000000})"));

    TempFolder folder;
    auto task = DownloadTask::start (server.url ("fat.bin"), folder / "x", DownloadTask::Limits {});
    ASSERT_NE (task, nullptr);
    task->waitUntilFinished();
    EXPECT_TRUE (task->hadError());
}
