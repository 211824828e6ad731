/*
 * Checks that DownloadTask moves its transfer into a child process named vorlan-fetch, found
 * through Linux /proc. The tests look at that process while a stalled server path keeps it busy:
 * it must hold the target file open, must not inherit a descriptor the test opened without
 * close-on-exec, must end and be reaped when cancelled, and its death must end the task with an
 * error. runningTool waits until the server has seen the request before looking, so the tool is
 * surely running when inspected.
 */
#include "catalogue/DownloadTask.h"

#include "TempFolder.h"
#include "TestData.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

using namespace vorlan;

namespace
{
// Twenty seconds keeps the stalled transfer alive on its own timeout well past the inspection, the
// cancel or the kill.
constexpr DownloadTask::Limits patientLimits { 20000, 0, 0 };

/** The fetch tools this test program has started and not yet reaped (the test server is a child too). */
std::vector<pid_t> fetchTools()
{
    std::vector<pid_t> found;

    // Each /proc/self/task/<tid>/children file lists that thread's child pids, space separated;
    // comm holds the process name plus a newline, which trim removes.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        for (const auto& pid : juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), false))
            if (juce::File ("/proc/" + pid + "/comm").loadFileAsString().trim() == "vorlan-fetch")
                found.push_back ((pid_t) pid.getIntValue());

    return found;
}

/** The one fetch tool running for this test, once it has connected: the server sees its request. */
pid_t runningTool (TestServer& server, const juce::String& path)
{
    // Polls up to 500 times at 20 ms, about ten seconds; then -1 unless exactly one vorlan-fetch
    // child exists.
    for (int tries = 0; tries < 500 && server.requestCount (path) == 0; ++tries)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    const auto found = fetchTools();
    return found.size() == 1 ? found.front() : -1;
}

/** What each of a process's descriptors is open on. */
juce::StringArray openFilesOf (pid_t pid)
{
    juce::StringArray files;

    for (const auto& fd :
         juce::File ("/proc/" + juce::String (pid) + "/fd").findChildFiles (juce::File::findFiles, false))
        files.add (fd.getLinkedTarget().getFullPathName());

    return files;
}
} // namespace

TEST (FetchTool, GetsTheTargetFileAndNothingElseOfTheProgramsAndEndsWhenCancelled)
{
    TestServer server;
    server.put ("stall.bin", patternBytes (200000));
    server.setBehaviour ("stall.bin", "stall");

    TempFolder folder;
    const auto secret = folder / "secret";
    secret.replaceWithText ("not for the network");
    // Opened the way a library might, without close-on-exec: the tool must still not inherit it.
    const int leaky = ::open (secret.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (leaky, 0);

    auto task = DownloadTask::start (server.url ("stall.bin"), folder / "stall.bin", patientLimits);
    ASSERT_NE (task, nullptr);
    const auto tool = runningTool (server, "stall.bin");
    ASSERT_GT (tool, 0);

    const auto files = openFilesOf (tool);
    EXPECT_TRUE (files.contains ((folder / "stall.bin").getFullPathName())) << files.joinIntoString (" ");
    // The descriptor is opened before start and closed only after this check, so it is open in the
    // test process while the tool is launched.
    EXPECT_FALSE (files.contains (secret.getFullPathName())) << files.joinIntoString (" ");
    ::close (leaky);

    task->cancel();
    task->waitUntilFinished();
    EXPECT_TRUE (task->hadError());
    // A cancelled transfer reports an error whose text mentions an abort.
    EXPECT_TRUE (task->errorText().containsIgnoreCase ("abort")) << task->errorText();
    // An unreaped child would still appear in the children list, so an empty list means the tool
    // was waited for.
    EXPECT_TRUE (fetchTools().empty()) << "the tool has ended and been reaped";
}

TEST (FetchTool, AToolThatDiesEndsTheTransferAsAnError)
{
    TestServer server;
    server.put ("stall.bin", patternBytes (200000));
    server.setBehaviour ("stall.bin", "stall");

    TempFolder folder;
    auto task = DownloadTask::start (server.url ("stall.bin"), folder / "stall.bin", patientLimits);
    ASSERT_NE (task, nullptr);
    const auto tool = runningTool (server, "stall.bin");
    ASSERT_GT (tool, 0);

    ASSERT_EQ (::kill (tool, SIGKILL), 0);
    task->waitUntilFinished();

    EXPECT_TRUE (task->hadError());
    EXPECT_EQ (task->errorText(),
               "the fetch tool ended without a result (status " + juce::String (128 + SIGKILL) + ")");
    EXPECT_TRUE (fetchTools().empty());
}
