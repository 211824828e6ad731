#pragma once

#include "catalogue/DownloadTask.h"

/** How fetchFileInto ended. */
enum class FileFetchResult
{
    notStarted, // no connection, or the download file could not be created
    failed,     // the transfer broke off, or brought no bytes
    replaced,   // the target now holds the download
    notReplaced // downloaded, but the rename onto the target failed; the target is as it was
};

/** Downloads url into downloadFile, blocking and looking every 50 ms, and when the transfer ended without error
    with at least one byte, moves it onto target in one rename. Unlike juce::File::moveFileTo, which deletes the
    target first, a failed replacement leaves the old target in place. */
FileFetchResult fetchFileInto (const juce::URL& url, const juce::File& downloadFile, const juce::File& target,
                               int noProgressTimeoutMs);
