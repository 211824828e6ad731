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

    /** Whether the program made its files and folders without write bits (see runProcess). */
    bool createdReadOnly = false;
};

/** Runs a program from an argument list (no shell is involved), searching PATH for the first argument, with
    standard input from /dev/null and standard error discarded. Standard output is collected when
    captureOutput is set, else discarded. Waits for the program to end.

    With a readOnlyIn folder, the program makes its files and folders without write bits (umask 0222) while still
    writing into the read-only folders it makes: as root, or else as root of a user namespace of its own, where it
    has rights over the user's own files only. That it can is tried in readOnlyIn (an empty folder of the user's)
    before the program starts; when it cannot, it runs as usual. createdReadOnly tells which. */
ProcessResult runProcess (const std::vector<std::string>& args, bool captureOutput, const std::string& readOnlyIn = {});
} // namespace hdiutil
