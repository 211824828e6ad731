#include "catalogue/CatalogueFetch.h"

#include "catalogue/FileReplace.h"

void fetchCatalogue (const juce::URL& catalogueUrl, const juce::File& catalogueFile, int noProgressTimeoutMs)
{
    const auto downloadFile = catalogueFile.getSiblingFile ("temp_download.xml");

    if (auto task = DownloadTask::start (catalogueUrl, downloadFile, noProgressTimeoutMs))
    {
        task->waitUntilFinished (50);

        if (task->hadError())
        {
            juce::Logger::writeToLog ("Failed to download XML file");
        }
        else if (downloadFile.existsAsFile() && downloadFile.getSize() > 0)
        {
            // A rename over the old file: should it fail, the previous catalogue is still there.
            if (replaceFileAtomically (downloadFile, catalogueFile))
                juce::Logger::writeToLog ("XML file downloaded successfully: " + catalogueFile.getFullPathName());
        }
        else
        {
            juce::Logger::writeToLog ("Failed to download XML file");
        }
    }

    juce::Logger::writeToLog (catalogueFile.getFullPathName());
}
