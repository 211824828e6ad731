#pragma once

#include "catalogue/FileDescriptor.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vorlan
{
/** One HTTPS GET written straight into a local file, watched from a thread of its own.

    The transfer itself runs in the fetch tool (vorlan-fetch), a process of its own: the TLS library, and whatever
    a server sends, never live in the program's process. This side creates the file, hands it to the tool and
    follows the tool's reports. What a transfer speaks, when it gives up, how it resumes and what it digests is
    said once, in HttpsTransfer.h; an HTTP error status is not a transfer error.
*/
class DownloadTask
{
public:
    /** Give up on a connection, or on a transfer slower than about 100 bytes/s, after this long. */
    static constexpr int defaultNoProgressTimeoutMs = 30000;

    struct Limits
    {
        int noProgressTimeoutMs = defaultNoProgressTimeoutMs;
        int overallTimeoutMs = 0; // 0: none
        juce::int64 maxBytes = 0; // 0: no cap
        int attempts = 1;         // how many times a broken transfer is tried in all
        bool sha256 = false;      // compute the file's SHA-256 as the bytes arrive (it costs about a third more CPU)
    };

    /** Removes any file at the target, creates it and starts the transfer; onFinished, when given, is called on
        the transfer's thread once the task has finished (it must not destroy the task). Returns nullptr only
        when the target cannot be created. */
    static std::unique_ptr<DownloadTask> start (const juce::URL& url, const juce::File& target, const Limits& limits,
                                                std::function<void()> onFinished = {});

    static std::unique_ptr<DownloadTask> start (const juce::URL& url, const juce::File& target,
                                                int noProgressTimeoutMs = defaultNoProgressTimeoutMs)
    {
        return start (url, target, Limits { noProgressTimeoutMs, 0, 0 });
    }

    /** Cancels a transfer still running and waits for its thread, which notices at once. */
    ~DownloadTask();

    bool isFinished() const noexcept { return finished; }
    bool hadError() const noexcept { return error; }
    int statusCode() const noexcept { return httpStatus; }
    juce::int64 getLengthDownloaded() const noexcept { return downloaded; }

    /** The length the server announced, or -1 when it announced none. */
    juce::int64 getTotalLength() const noexcept { return totalLength; }

    /** False when no server answered at all: nothing could be resolved, connected or trusted. Meaningful once
        the task has finished. */
    bool reachedServer() const noexcept { return reached; }

    /** What went wrong, in libcurl's words (or why the fetch tool gave no result); empty after a clean transfer. */
    juce::String errorText() const;

    /** The SHA-256 of what was written, in lower-case hexadecimal, when the limits asked for it; meaningful once the
        task has finished, empty otherwise. */
    juce::String sha256() const;

    /** Blocks until the transfer has ended. */
    void waitUntilFinished() const;

    /** Ends the transfer soon, as an error. */
    void cancel();

private:
    DownloadTask (int fileDescriptor, std::function<void()> onFinished);

    void follow (int pid, FileDescriptor reports);
    void take (const juce::String& line);
    void finish (bool failed);

    const int fd;
    const std::function<void()> onFinished;

    std::atomic<int> httpStatus { 0 };
    std::atomic<juce::int64> totalLength { -1 };
    std::atomic<juce::int64> downloaded { 0 };
    std::atomic<bool> finished { false }, error { false }, reached { false };

    mutable std::mutex lock;
    mutable std::condition_variable finishedChanged;
    FileDescriptor control;      // the tool's standard input: closing it cancels the transfer
    std::optional<bool> endedOk; // from the tool's last report line, once it came
    std::string toolError, digest;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadTask)
};
} // namespace vorlan
