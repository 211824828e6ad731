#include "catalogue/CatalogueFetch.h"

#include "catalogue/FileFetch.h"

void downloadCatalogue (const juce::URL& catalogueUrl, const juce::File& catalogueFile,
                        const DownloadTask::Limits& limits)
{
    const auto downloadFile = catalogueFile.getSiblingFile ("temp_download.xml");

    switch (fetchFileInto (catalogueUrl, downloadFile, catalogueFile, limits))
    {
        case FileFetchResult::replaced:
            juce::Logger::writeToLog ("XML file downloaded successfully: " + catalogueFile.getFullPathName());
            break;
        case FileFetchResult::failed:
            juce::Logger::writeToLog ("Failed to download XML file");
            break;
        case FileFetchResult::notStarted:
        case FileFetchResult::notReplaced:
            break;
    }

    juce::Logger::writeToLog (catalogueFile.getFullPathName());
}
