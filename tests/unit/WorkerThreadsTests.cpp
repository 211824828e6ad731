/*
 * Tests WorkerThreads. start runs a function on its own thread and passes it a cancelled flag,
 * running counts live threads, and cancelAndWait sets the flag and waits up to a limit, returning
 * whether all threads stopped. After a cancel, start refuses new work. A forked child checks that
 * startInstallation reports "Install error" and runs nothing when no thread can be created.
 */
#include "install/InstallationWorker.h"
#include "install/WorkerThreads.h"

#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vorlan;

TEST (WorkerThreads, CancelAndWaitReturnsOnlyOnceTheWorkHasStopped)
{
    TempFolder folder;
    WorkerThreads threads;
    std::atomic<int> started { 0 };

    // Each piece of work keeps writing files until it is told to stop.
    for (int w = 0; w < 3; ++w)
        ASSERT_TRUE (threads.start (
            [&, w] (const std::atomic<bool>& cancelled)
            {
                // Counting inside the work lets the test wait until all three threads are really
                // running before it cancels.
                ++started;
                // The flag is checked every round, so each thread stops within about one 5 ms
                // sleep after the cancel.
                for (int i = 0; ! cancelled; ++i)
                {
                    (folder / ("w" + juce::String (w) + "-" + juce::String (i))).create();
                    juce::Thread::sleep (5);
                }
            }));

    while (started < 3)
        std::this_thread::yield();

    EXPECT_EQ (threads.running(), 3);
    EXPECT_TRUE (threads.cancelAndWait (std::chrono::seconds (30)));
    EXPECT_EQ (threads.running(), 0);

    // Counts once after the wait and again 100 ms later; a thread still writing would raise the
    // second count.
    const auto count = folder.get().getNumberOfChildFiles (juce::File::findFiles);
    juce::Thread::sleep (100);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), count) << "work went on after the wait";

    // start must return false without running the function; if it ran, FAIL would record a
    // failure.
    EXPECT_FALSE (threads.start ([] (const std::atomic<bool>&) { FAIL() << "started after the cancel"; }));
}

TEST (WorkerThreads, WaitIsBoundedForWorkThatDoesNotStop)
{
    WorkerThreads threads;
    std::atomic<bool> release { false };
    ASSERT_TRUE (threads.start (
        [&release] (const std::atomic<bool>&)
        {
            // This work ignores the flag and stops only when release is set, so cancelAndWait must
            // give up at its limit.
            while (! release)
                juce::Thread::sleep (5);
        }));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE (threads.cancelAndWait (std::chrono::milliseconds (300)));
    const auto waited = std::chrono::steady_clock::now() - before;

    EXPECT_GE (waited, std::chrono::milliseconds (300));
    EXPECT_LT (waited, std::chrono::seconds (5));
    // After the timed-out wait, the thread still counts as running.
    EXPECT_EQ (threads.running(), 1);

    release = true;
    // The second wait lets the thread end before release, which it holds by reference, goes out of
    // scope.
    EXPECT_TRUE (threads.cancelAndWait (std::chrono::seconds (30)));
}

// ThreadSanitizer does not support fork in a process that has threads already.
#if ! defined(__SANITIZE_THREAD__)
TEST (WorkerThreads, ThreadThatCannotStartGivesInstallError)
{
    // In a child process whose threads ask for a stack larger than any address space, so none can start.
    const auto child = fork();
    // fork returns -1 on failure, 0 in the child and the child's process id in the parent.
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        pthread_attr_t attributes;
        pthread_attr_init (&attributes);
        // 1 << 50 bytes is 1 PiB. As the default for new threads, it makes every later thread
        // creation in this child fail.
        pthread_attr_setstacksize (&attributes, (size_t) 1 << 50);
        pthread_setattr_default_np (&attributes);

        std::atomic<bool> reported { false }, ran { false };
        WorkerThreads threads;
        // Expected: startInstallation returns false, the callback received "Install error", the
        // environment factory never ran, and no thread is counted.
        const auto started = startInstallation ({ juce::URL ("https://h/p/x.dmg"), juce::File ("/nonexistent/x.dmg"),
                                                  [&] (juce::String word) { reported = word == "Install error"; } },
                                                threads,
                                                [&ran]
                                                {
                                                    ran = true;
                                                    return InstallEnvironment();
                                                });
        juce::Thread::sleep (200);

        // The result leaves the child only as its exit status. _exit skips the atexit handlers and
        // stdio flushing copied from the parent.
        _exit (! started && reported && ! ran && threads.running() == 0 ? 0 : 1);
    }

    int status = 0;
    // The parent waits for this exact child and requires a normal exit with status 0.
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
#endif
