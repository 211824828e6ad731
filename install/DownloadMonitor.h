#pragma once

#include "catalogue/DownloadTask.h"
#include "catalogue/Selection.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <optional>

/** Downloads the package of one install click into its download folder, reports progress and speed every
    500 ms, judges the finished download and hands a usable one to the installation worker.

    A monitor owns itself: it lives until its timer has stopped, and the installation worker it starts keeps it
    alive until that worker returns. Every text goes through the callback; the monitor never touches the panel.
*/
/** A package may take a while, but a stalled or broken transfer is taken up again twice before it fails. */
constexpr DownloadTask::Limits packageLimits { DownloadTask::defaultNoProgressTimeoutMs, 0, 0, 3 };

class DownloadMonitor : private juce::Timer, public std::enable_shared_from_this<DownloadMonitor>
{
public:
    using Callback = std::function<void (juce::String)>;

    /** Bytes so far and the total (-1 when unknown), at every progress tick, on the message thread. */
    using ProgressCallback = std::function<void (juce::int64, juce::int64)>;

    /** Starts a monitor for the selection's package, saved in folder. */
    static void start (const Selection& selection, const juce::File& folder, Callback callback,
                       ProgressCallback progress = {});

    ~DownloadMonitor() override;

    /** Starts the installation worker on a thread of its own and returns at once. */
    void handleDownloadResult (Callback& callback);

private:
    DownloadMonitor (Selection selection, const juce::File& folder, Callback callback);

    void startTransfer();
    void timerCallback() override;
    void transferEnded();
    void judgeEndedTransfer();
    void judgeFinishedDownload();
    void checkPackage();
    void packageChecked (const std::optional<juce::String>& problem, bool digestFailed);
    void reportProgress();

    /** Stops the timer and lets go of the monitor's hold on itself. */
    void finish();

    const Selection _selection;
    const juce::URL _url;
    std::unique_ptr<DownloadTask> _downloadTask;
    juce::File _tmpDir;
    Callback _callback;
    ProgressCallback _progress;
    bool _resultHandled = false;
    bool _finished = false;
    bool _checking = false;
    bool _nameIsPlain = false;
    juce::int64 _lastDownloaded = 0;
    std::shared_ptr<DownloadMonitor> _self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadMonitor)
};
