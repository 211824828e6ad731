#pragma once

#include "catalogue/DownloadTask.h"

namespace vorlan
{
/** How fetchFileInto ended. */
enum class FileFetchResult
{
    notStarted,  // no server answered, or the download file could not be created
    failed,      // the transfer broke off, ran out of time, was too large or cancelled, or brought no bytes
    replaced,    // the target now holds the download
    notReplaced, // downloaded, but the rename onto the target failed; the target is as it was
    refused      // downloaded, but not vouched for; the target is as it was and the download is gone
};

/** Says whether a complete download may replace the target. */
using FetchVouch = std::function<bool (const juce::File& download)>;

/** Lets another thread end a fetch that is under way, at once. */
class FetchCancellation
{
public:
    void cancel();
    bool isCancelled() const;

private:
    friend class FetchInProgress;
    mutable std::mutex lock;
    bool cancelled = false;
    DownloadTask* task = nullptr;
};

/** A download of url into downloadFile, under way from construction, so that the caller can do other work
    meanwhile; finish() waits for it and moves it onto target in one rename when the transfer ended without error
    with at least one byte. Unlike juce::File::moveFileTo, which deletes the target first, a failed replacement
    leaves the old target in place. */
class FileFetch
{
public:
    FileFetch (const juce::URL& url, const juce::File& downloadFile, const DownloadTask::Limits& limits);

    /** Blocks until the transfer has ended, then replaces target as above. Once only. */
    FileFetchResult finish (const juce::File& target, FetchCancellation* cancellation = nullptr,
                            const FetchVouch& vouch = {});

private:
    const juce::File downloadFile;
    std::unique_ptr<DownloadTask> task;
};

/** A FileFetch from start to finish, blocking the calling thread. */
FileFetchResult fetchFileInto (const juce::URL& url, const juce::File& downloadFile, const juce::File& target,
                               const DownloadTask::Limits& limits, FetchCancellation* cancellation = nullptr,
                               const FetchVouch& vouch = {});
} // namespace vorlan
