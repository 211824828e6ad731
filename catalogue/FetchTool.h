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

/** The tool checking that signatureFile holds the Ed25519 signature of file by publicKey (base64). It is started
    while both files are still being fetched, so that its start-up is not added to the program's. */
class SignatureCheck
{
public:
    SignatureCheck (const juce::File& file, const juce::File& signatureFile, const juce::String& publicKey);

    /** Calls the check off, if it has not been made, and waits for the tool. */
    ~SignatureCheck();

    /** Once both files are complete: true only when the signature holds. Once only. */
    bool verifies();

private:
    pid_t pid = -1;
    FileDescriptor go; // the tool's standard input: a byte starts the check, closing it calls it off

    JUCE_DECLARE_NON_COPYABLE (SignatureCheck)
};

/** Waits for the tool to end: its exit status, or 128 + the signal that ended it. */
int waitFor (pid_t pid);
} // namespace FetchTool
} // namespace vorlan
