#pragma once

#include "ui/DevicePicture.h"

#include <functional>
#include <memory>
#include <thread>

namespace vorlan
{
/** Downloads device pictures off the message thread, one at a time, so the panel keeps answering while a
    picture arrives. A new request, a cancel or the loader's end stops the download under way at once, and the
    result of a stopped download is never delivered. */
class DevicePictureLoader
{
public:
    using Callback = std::function<void (juce::Image)>;

    DevicePictureLoader() = default;
    ~DevicePictureLoader();

    /** Starts downloading the picture; onLoaded gets it on the message thread. */
    void load (const juce::String& address, const juce::File& pictureFolder, Callback onLoaded,
               const DownloadTask::Limits& limits = pictureFetchLimits);

    /** Stops the download under way, if any, and waits the moment it takes to end. */
    void cancel();

private:
    std::thread worker;
    std::unique_ptr<FetchCancellation> cancellation;
    std::shared_ptr<int> generation = std::make_shared<int> (0); // read and changed on the message thread only

    JUCE_DECLARE_NON_COPYABLE (DevicePictureLoader)
};
} // namespace vorlan
