/*
 * Runs at most one picture download at a time, on a worker thread, and delivers the image through
 * the message loop. cancel bumps the shared generation counter, signals the download's
 * FetchCancellation and joins the worker, and load always cancels first. A result reaches onLoaded
 * only if the generation still equals the value its request started under, so deliveries already
 * queued for an old request are dropped too.
 */
#include "ui/DevicePictureLoader.h"

#include <juce_events/juce_events.h>

namespace vorlan
{
DevicePictureLoader::~DevicePictureLoader()
{
    cancel();
}

void DevicePictureLoader::cancel()
{
    ++*generation;

    if (cancellation != nullptr)
        cancellation->cancel();

    if (worker.joinable())
        worker.join();

    // Reset only after the join, because the worker holds a raw pointer to this object.
    cancellation.reset();
}

void DevicePictureLoader::load (const juce::String& address, const juce::File& pictureFolder, Callback onLoaded,
                                const DownloadTask::Limits& limits)
{
    cancel();
    cancellation = std::make_unique<FetchCancellation>();

    const auto requested = *generation;

    try
    {
        worker = std::thread (
            [address, pictureFolder, limits, onLoaded = std::move (onLoaded), requested, generation = generation,
             cancellation = cancellation.get()]
            {
                auto image = downloadDevicePicture (address, pictureFolder, limits, cancellation);

                if (cancellation->isCancelled())
                    return;

                juce::MessageManager::callAsync (
                    [image, onLoaded, requested, generation]
                    {
                        if (*generation == requested)
                            onLoaded (image);
                    });
            });
    }
    catch (const std::system_error&)
    {
        juce::Logger::writeToLog ("<InterfaceComponent::loadImage> download failed");
    }
}
} // namespace vorlan
