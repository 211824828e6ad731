#include "catalogue/CatalogueFetch.h"

#include "catalogue/CatalogueSignature.h"
#include "catalogue/DownloadServer.h"
#include "catalogue/FileFetch.h"

namespace
{
/** The published signature's text, or nothing when there is none: no answer, not a 200, empty or too long. */
std::optional<juce::String> fetchSignature (const juce::URL& url, const juce::File& downloadFile)
{
    const auto task = DownloadTask::start (url, downloadFile, signatureFetchLimits);

    if (task == nullptr)
        return std::nullopt;

    task->waitUntilFinished();
    const auto text = downloadFile.loadFileAsString();
    downloadFile.deleteFile();

    if (task->hadError() || task->statusCode() != 200 || text.trim().isEmpty())
        return std::nullopt;

    return text;
}

/** Whether the downloaded catalogue is signed by the key, with one log line when it is not. */
bool isSigned (const juce::File& download, const juce::URL& signatureUrl, const juce::String& publicKey)
{
    const auto signature = fetchSignature (signatureUrl, download.getSiblingFile (download.getFileName() + ".sig"));

    if (! signature)
    {
        juce::Logger::writeToLog ("catalogue signature missing");
        return false;
    }

    juce::MemoryBlock bytes;

    if (! download.loadFileAsData (bytes) || ! CatalogueSignature::verify (bytes, *signature, publicKey))
    {
        juce::Logger::writeToLog ("catalogue signature invalid");
        return false;
    }

    juce::Logger::writeToLog ("catalogue signature verified");
    return true;
}
} // namespace

void downloadCatalogue (const juce::URL& catalogueUrl, const juce::File& catalogueFile, const juce::String& publicKey,
                        const DownloadTask::Limits& limits)
{
    const auto downloadFile = catalogueFile.getSiblingFile ("temp_download.xml");
    FetchVouch vouch;

    if (publicKey.isEmpty())
        juce::Logger::writeToLog ("catalogue not verified: this build carries no catalogue key");
    else
        vouch = [&] (const juce::File& download)
        { return isSigned (download, DownloadServer::catalogueSignatureUrl (catalogueUrl), publicKey); };

    switch (fetchFileInto (catalogueUrl, downloadFile, catalogueFile, limits, nullptr, vouch))
    {
        case FileFetchResult::replaced:
            juce::Logger::writeToLog ("XML file downloaded successfully: " + catalogueFile.getFullPathName());
            break;
        case FileFetchResult::failed:
            juce::Logger::writeToLog ("Failed to download XML file");
            break;
        case FileFetchResult::notStarted:
        case FileFetchResult::notReplaced:
        case FileFetchResult::refused:
            break;
    }

    juce::Logger::writeToLog (catalogueFile.getFullPathName());
}
