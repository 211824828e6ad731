#pragma once

#include <string>
#include <vector>

namespace hdiutil
{
/** How a helper program ran. */
struct ProcessResult
{
    /** False when the program could not be started at all (for example, it is not installed). */
    bool started = false;

    /** The exit status, or -1 when the program did not exit normally. */
    int exitCode = -1;

    /** Everything it wrote to standard output, when that was asked for. */
    std::string output;
};

/** Runs a program from an argument list (no shell is involved), searching PATH for the first argument, with
    standard input from /dev/null and standard error discarded. Standard output is collected when
    captureOutput is set, else discarded. Waits for the program to end. */
ProcessResult runProcess (const std::vector<std::string>& args, bool captureOutput);
} // namespace hdiutil
