#include "catalogue/FileFetch.h"

#include <cstdio>

FileFetchResult fetchFileInto (const juce::URL& url, const juce::File& downloadFile, const juce::File& target,
                               int noProgressTimeoutMs)
{
    const auto task = DownloadTask::start (url, downloadFile, noProgressTimeoutMs);

    if (task == nullptr)
        return FileFetchResult::notStarted;

    task->waitUntilFinished (50);

    if (task->hadError() || ! downloadFile.existsAsFile() || downloadFile.getSize() == 0)
        return FileFetchResult::failed;

    const auto renamed =
        std::rename (downloadFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    return renamed ? FileFetchResult::replaced : FileFetchResult::notReplaced;
}
