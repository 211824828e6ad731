/*
 * Finds a device picture by address: the file is named after the part of the address past its last
 * slash, inside pictureFolder. loadDevicePicture returns the cached file when one exists and
 * otherwise fetches the address through fetchFileInto, downloading into a temp_download sibling
 * before the picture file takes its place.
 */
#include "ui/DevicePicture.h"

namespace vorlan
{
namespace
{
juce::String pictureFileName (const juce::String& address)
{
    return address.substring (address.lastIndexOf ("/") + 1);
}

juce::File pictureFileFor (const juce::String& address, const juce::File& pictureFolder)
{
    return pictureFolder.getChildFile (pictureFileName (address));
}
} // namespace

std::optional<juce::Image> cachedDevicePicture (const juce::String& address, const juce::File& pictureFolder)
{
    if (pictureFolder.getFullPathName().isEmpty() || ! pictureFolder.exists())
        pictureFolder.createDirectory();

    const auto pictureFile = pictureFileFor (address, pictureFolder);

    if (! pictureFile.existsAsFile())
    {
        juce::Logger::writeToLog ("<InterfaceComponent::loadImage> not found");
        return std::nullopt;
    }

    juce::Logger::writeToLog ("<InterfaceComponent::loadImage> exist pic, not need to download: " +
                              pictureFile.getFullPathName());
    return juce::ImageFileFormat::loadFrom (pictureFile);
}

juce::Image downloadDevicePicture (const juce::String& address, const juce::File& pictureFolder,
                                   const DownloadTask::Limits& limits, FetchCancellation* cancellation)
{
    const auto pictureFile = pictureFileFor (address, pictureFolder);
    const auto downloadFile = pictureFile.getSiblingFile ("temp_download");
    const auto result = fetchFileInto (juce::URL (address), downloadFile, pictureFile, limits, cancellation);

    // A fetch that never started returns an empty Image and leaves the folder as it was.
    if (result == FileFetchResult::notStarted)
        return {};

    if (result == FileFetchResult::replaced)
        juce::Logger::writeToLog ("<InterfaceComponent::loadImage> download successfully: " +
                                  pictureFile.getFullPathName());
    else if (result == FileFetchResult::failed)
        juce::Logger::writeToLog ("<InterfaceComponent::loadImage> download failed");

    // The temp file is removed either way, and the picture file is loaded even after a failed
    // fetch, so an earlier copy, if present, is still returned.
    downloadFile.deleteFile();
    return juce::ImageFileFormat::loadFrom (pictureFile);
}

juce::Image loadDevicePicture (const juce::String& address, const juce::File& pictureFolder,
                               const DownloadTask::Limits& limits)
{
    if (auto cached = cachedDevicePicture (address, pictureFolder))
        return *cached;

    return downloadDevicePicture (address, pictureFolder, limits);
}
} // namespace vorlan
