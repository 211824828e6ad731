#include "catalogue/CatalogueFetch.h"

#include "catalogue/DownloadServer.h"
#include "catalogue/FetchTool.h"
#include "catalogue/FileFetch.h"

#include <optional>

namespace vorlan
{
namespace
{
/** The catalogue's signature, fetched beside the catalogue rather than after it: start-up waits for both, and two
    transfers at once cost one round of connecting and trusting the server instead of two. */
class SignatureFetch
{
public:
    SignatureFetch (const juce::URL& url, const juce::File& target)
        : file (target)
        , task (DownloadTask::start (url, target, signatureFetchLimits))
    {
    }

    ~SignatureFetch()
    {
        task.reset();
        file.deleteFile();
    }

    /** The file holding the published signature, or nothing when there is none: no answer, not a 200, empty or
        too long. */
    std::optional<juce::File> signature()
    {
        if (task == nullptr)
            return std::nullopt;

        task->waitUntilFinished();

        if (task->hadError() || task->statusCode() != 200 || file.loadFileAsString().trim().isEmpty())
            return std::nullopt;

        return file;
    }

private:
    const juce::File file;
    std::unique_ptr<DownloadTask> task;
};

/** Whether the downloaded catalogue is signed by the key, with one log line when it is not. */
bool isSigned (const juce::File& download, SignatureFetch& signatureFetch, const juce::String& publicKey)
{
    const auto signature = signatureFetch.signature();

    if (! signature)
    {
        juce::Logger::writeToLog ("catalogue signature missing");
        return false;
    }

    if (! FetchTool::verifies (download, *signature, publicKey))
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
    std::optional<SignatureFetch> signatureFetch;

    if (publicKey.isEmpty())
    {
        juce::Logger::writeToLog ("catalogue not verified: this build carries no catalogue key");
    }
    else
    {
        signatureFetch.emplace (DownloadServer::catalogueSignatureUrl (catalogueUrl),
                                downloadFile.getSiblingFile (downloadFile.getFileName() + ".sig"));
        vouch = [&] (const juce::File& download) { return isSigned (download, *signatureFetch, publicKey); };
    }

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
} // namespace vorlan
