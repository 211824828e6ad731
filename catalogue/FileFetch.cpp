/*
 * Downloads into a side file and moves it over the target only when the transfer reached a server,
 * ended without error, left a non-empty file and satisfied the vouch if one is given. A
 * FetchCancellation can be cancelled from another thread at any time. While finish waits,
 * FetchInProgress registers the running task on it, so a cancel before or during the wait takes
 * effect.
 */
#include "catalogue/FileFetch.h"

#include <cstdio>

namespace vorlan
{
void FetchCancellation::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;

    // This takes the same lock as FetchInProgress, so a task is cancelled either here or as it is
    // registered.
    if (task != nullptr)
        task->cancel();
}

bool FetchCancellation::isCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

/** Makes a running task reachable from its cancellation for as long as it lives. */
class FetchInProgress
{
public:
    FetchInProgress (FetchCancellation* c, DownloadTask& task)
        : cancellation (c)
    {
        if (cancellation == nullptr)
            return;

        const std::lock_guard<std::mutex> guard (cancellation->lock);
        cancellation->task = &task;

        // A cancel that came before the task was registered is applied now.
        if (cancellation->cancelled)
            task.cancel();
    }

    ~FetchInProgress()
    {
        if (cancellation == nullptr)
            return;

        const std::lock_guard<std::mutex> guard (cancellation->lock);
        // The pointer is cleared before the task can be destroyed with its FileFetch, so cancel
        // never reaches a task that is gone.
        cancellation->task = nullptr;
    }

private:
    FetchCancellation* const cancellation;
};

FileFetch::FileFetch (const juce::URL& url, const juce::File& file, const DownloadTask::Limits& limits)
    : downloadFile (file)
    , task (DownloadTask::start (url, file, limits))
{
}

FileFetchResult FileFetch::finish (const juce::File& target, FetchCancellation* cancellation, const FetchVouch& vouch)
{
    if (task == nullptr)
        return FileFetchResult::notStarted;

    {
        const FetchInProgress inProgress (cancellation, *task);
        task->waitUntilFinished();
    }

    // No server at all counts as not started, and whatever was written is removed.
    if (! task->reachedServer())
    {
        downloadFile.deleteFile();
        return FileFetchResult::notStarted;
    }

    // On failure the download file is left where it is.
    if (task->hadError() || ! downloadFile.existsAsFile() || downloadFile.getSize() == 0)
        return FileFetchResult::failed;

    if (vouch && ! vouch (downloadFile))
    {
        downloadFile.deleteFile();
        return FileFetchResult::refused;
    }

    // std::rename replaces the target in one step; across file systems it fails, which gives
    // notReplaced.
    const auto renamed =
        std::rename (downloadFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    return renamed ? FileFetchResult::replaced : FileFetchResult::notReplaced;
}

FileFetchResult fetchFileInto (const juce::URL& url, const juce::File& downloadFile, const juce::File& target,
                               const DownloadTask::Limits& limits, FetchCancellation* cancellation,
                               const FetchVouch& vouch)
{
    return FileFetch (url, downloadFile, limits).finish (target, cancellation, vouch);
}
} // namespace vorlan
