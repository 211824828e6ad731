#pragma once

#include "catalogue/FileDescriptor.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

namespace vorlan
{
/** The program's fetch tool (vorlan-fetch), which speaks HTTPS and checks signatures on the program's behalf.

    Installed, it lies in <prefix>/lib/vorlan beside the disk-image stand-in; in the build folder, beside the
    executable. Its protocol is in FetchToolProtocol.h.
*/
namespace FetchTool
{
/** Where the running program's fetch tool is. */
juce::File location();

/** A transfer under way in the tool: closing control cancels it; reports is where its report lines arrive. */
struct RunningTransfer
{
    pid_t pid = -1;
    FileDescriptor control, reports;
};

struct TransferLimits
{
    int noProgressTimeoutMs, overallTimeoutMs;
    juce::int64 maxBytes;
    int attempts;
    bool sha256;
};

/** Starts the tool on one transfer of url into the open file target; nothing when it cannot be started (errno
    says why). */
std::optional<RunningTransfer> startTransfer (const std::string& url, int target, const TransferLimits& limits);

/** True only when signatureFile holds the Ed25519 signature of file by publicKey (base64), as the tool finds. */
bool verifies (const juce::File& file, const juce::File& signatureFile, const juce::String& publicKey);

/** Waits for the tool to end: its exit status, or 128 + the signal that ended it. */
int waitFor (pid_t pid);
} // namespace FetchTool
} // namespace vorlan
