#include "install/ProcessRunner.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vorlan;

TEST (ProcessRunner, RunsToTheEndOfTheOutputAndReadsTheExitStatus)
{
    struct Case
    {
        const char* script;
        const char* output;
        juce::uint32 exitCode;
    };

    const Case cases[] = {
        { "echo out; echo err >&2", "out\nerr\n", 0 },
        { "echo 'busy' >&2; exit 16", "busy\n", 16 },
        // The marker comes after the process has ended, from a child that kept the output open.
        { "(sleep 0.3; echo late) & exit 3", "late\n", 3 },
        // What a package prints is not text: invalid UTF-8 (a lead byte with nothing after it, a byte no sequence
        // begins with, an overlong form) arrives replaced, valid UTF-8 as it is.
        { "printf 'a\\303\\377\\370\\370\\370\\300\\257\\344\\270\\255'",
          "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xe4\xb8\xad", 0 },
    };

    const ProcessRunner runner ({ { "tool", { "/bin/sh", "-c" } } });

    for (const auto& c : cases)
    {
        const auto outcome = runner.runToEnd ({ "tool", c.script });
        ASSERT_TRUE (outcome.has_value()) << c.script;
        EXPECT_EQ (outcome->output, juce::String::fromUTF8 (c.output)) << c.script;
        EXPECT_EQ (outcome->exitCode, c.exitCode) << c.script;
    }

    EXPECT_FALSE (runner.runToEnd ({ "/nonexistent/tool" }).has_value());
    EXPECT_FALSE (runner.run ({ "/nonexistent/tool" }).has_value());

    const auto killed = runner.runToEnd ({ "tool", "kill -9 $$" });
    ASSERT_TRUE (killed.has_value());
    EXPECT_EQ (killed->exitCode, 128u + 9u) << "a tool killed by a signal did not succeed";
}

TEST (ProcessRunner, StopsTheNamedToolsOnlyAndDoesNotWaitForWhatTheyStarted)
{
    std::atomic<bool> stop { false };
    const auto runner = ProcessRunner ({ { "script", { "/bin/sh", "-c" } }, { "tool", { "/bin/sh", "-c" } } })
                            .stoppingWhen (stop, { "script" });

    // Something the script started keeps the output open long after the script itself.
    std::thread stopper (
        [&stop]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            stop = true;
        });
    const auto before = std::chrono::steady_clock::now();
    const auto stopped = runner.runToEnd ({ "script", "echo started; sleep 30 & sleep 30" });
    const auto took = std::chrono::steady_clock::now() - before;
    stopper.join();

    ASSERT_TRUE (stopped.has_value());
    EXPECT_EQ (stopped->output, "started\n");
    EXPECT_LT (took, std::chrono::seconds (5));

    // Other tools still run to their end.
    const auto finished = runner.runToEnd ({ "tool", "sleep 0.2; echo done" });
    ASSERT_TRUE (finished.has_value());
    EXPECT_EQ (finished->output, "done\n");
    EXPECT_EQ (finished->exitCode, 0u);
}
