#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** One HTTP(S) GET written into a local file on a thread of its own.

    It answers the same questions as juce::URL::DownloadTask, but it gives up on a transfer that makes no
    progress for a while: JUCE 7's own task on Linux waits for ever on a server that goes silent, which would
    freeze the window for good while the catalogue or a picture is fetched.
*/
class DownloadTask : private juce::Thread
{
public:
    /** Give up on a connection, or on a transfer slower than about 100 bytes/s, after this long. */
    static constexpr int defaultNoProgressTimeoutMs = 30000;

    /** Removes any file at the target, connects and starts the transfer. Returns nullptr when the target cannot
        be created or the server cannot be reached. */
    static std::unique_ptr<DownloadTask> start (const juce::URL& url, const juce::File& target,
                                                int noProgressTimeoutMs = defaultNoProgressTimeoutMs);

    /** Cancels a transfer still running and waits for its thread. */
    ~DownloadTask() override;

    bool isFinished() const noexcept { return finished; }
    bool hadError() const noexcept { return error; }
    int statusCode() const noexcept { return httpStatus; }
    juce::int64 getLengthDownloaded() const noexcept { return downloaded; }

    /** The length the server announced, or -1 when it announced none. */
    juce::int64 getTotalLength() const noexcept { return totalLength; }

    /** Blocks until the transfer has ended, sleeping between looks. */
    void waitUntilFinished (int pollIntervalMs) const;

private:
    DownloadTask (std::unique_ptr<juce::WebInputStream>, std::unique_ptr<juce::FileOutputStream>);

    void run() override;

    std::unique_ptr<juce::WebInputStream> stream;
    std::unique_ptr<juce::FileOutputStream> output;
    const int httpStatus;
    const juce::int64 totalLength;
    std::atomic<juce::int64> downloaded { 0 };
    std::atomic<bool> finished { false }, error { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadTask)
};
