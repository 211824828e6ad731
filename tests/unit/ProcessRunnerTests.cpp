#include "install/ProcessRunner.h"

#include <gtest/gtest.h>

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
    };

    const ProcessRunner runner ({ { "tool", { "/bin/sh", "-c" } } });

    for (const auto& c : cases)
    {
        const auto outcome = runner.runToEnd ({ "tool", c.script });
        ASSERT_TRUE (outcome.has_value()) << c.script;
        EXPECT_EQ (outcome->output, c.output) << c.script;
        EXPECT_EQ (outcome->exitCode, c.exitCode) << c.script;
    }

    // A tool that is not there still forks; it fails in the child, which the status shows.
    const auto missing = runner.runToEnd ({ "/nonexistent/tool" });
    EXPECT_TRUE (! missing.has_value() || missing->exitCode != 0);
}
