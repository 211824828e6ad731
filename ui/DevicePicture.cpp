#include "ui/DevicePicture.h"

#include "catalogue/FileFetch.h"

namespace
{
juce::String pictureFileName (const juce::String& address)
{
    return address.substring (address.lastIndexOf ("/") + 1);
}
} // namespace

juce::Image loadDevicePicture (const juce::String& address, const juce::File& pictureFolder, int noProgressTimeoutMs)
{
    if (pictureFolder.getFullPathName().isEmpty() || ! pictureFolder.exists())
        pictureFolder.createDirectory();

    const auto pictureFile = pictureFolder.getChildFile (pictureFileName (address));

    if (pictureFile.existsAsFile())
    {
        juce::Logger::writeToLog ("<InterfaceComponent::loadImage> exist pic, not need to download: " +
                                  pictureFile.getFullPathName());
    }
    else
    {
        juce::Logger::writeToLog ("<InterfaceComponent::loadImage> not found");

        const auto downloadFile = pictureFile.getSiblingFile ("temp_download");
        const auto result = fetchFileInto (juce::URL (address), downloadFile, pictureFile, noProgressTimeoutMs);

        if (result == FileFetchResult::notStarted)
            return {};

        if (result == FileFetchResult::replaced)
            juce::Logger::writeToLog ("<InterfaceComponent::loadImage> download successfully: " +
                                      pictureFile.getFullPathName());
        else if (result == FileFetchResult::failed)
            juce::Logger::writeToLog ("<InterfaceComponent::loadImage> download failed");

        downloadFile.deleteFile();
    }

    return juce::ImageFileFormat::loadFrom (pictureFile);
}
