#include "ui/DevicePicture.h"

#include "catalogue/FileReplace.h"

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
        auto task = DownloadTask::start (juce::URL (address), downloadFile, noProgressTimeoutMs);

        if (task == nullptr)
            return {};

        task->waitUntilFinished (50);

        if (! task->hadError() && downloadFile.existsAsFile() && downloadFile.getSize() > 0)
        {
            if (replaceFileAtomically (downloadFile, pictureFile))
                juce::Logger::writeToLog ("<InterfaceComponent::loadImage> download successfully: " +
                                          pictureFile.getFullPathName());
        }
        else
        {
            juce::Logger::writeToLog ("<InterfaceComponent::loadImage> download failed");
        }

        downloadFile.deleteFile();
    }

    return juce::ImageFileFormat::loadFrom (pictureFile);
}
