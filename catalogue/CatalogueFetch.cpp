#include "catalogue/CatalogueFetch.h"

#include "catalogue/DownloadServer.h"
#include "catalogue/FetchTool.h"
#include "catalogue/FileFetch.h"

#include <algorithm>

namespace vorlan
{
/** The catalogue's signature, fetched beside the catalogue rather than after it: start-up waits for both, and two
    transfers at once cost one round of connecting and trusting the server instead of two. The tool that checks it
    starts at the same time, for the same reason. */
class SignatureFetch
{
public:
    SignatureFetch (const juce::URL& url, const juce::File& target, const juce::File& catalogue,
                    const juce::String& publicKey)
        : file (target)
        , task (DownloadTask::start (url, target, signatureFetchLimits))
        , check (catalogue, target, publicKey)
    {
    }

    ~SignatureFetch()
    {
        task.reset();
        file.deleteFile();
    }

    /** Waits for the signature: false when none is published (no answer, not a 200, empty or too long). */
    bool isPublished()
    {
        if (task == nullptr)
            return false;

        task->waitUntilFinished();

        // Bytes, not text: what the server sent is decoded only by the check.
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto hasText = std::any_of (begin, begin + bytes.getSize(),
                                          [] (char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; });

        return ! task->hadError() && task->statusCode() == 200 && hasText;
    }

    /** Whether the downloaded catalogue is signed by the key; once it and the signature are complete. */
    bool signs() { return check.verifies(); }

private:
    const juce::File file;
    std::unique_ptr<DownloadTask> task;
    FetchTool::SignatureCheck check;
};

namespace
{
/** Whether the downloaded catalogue is signed by the key, with one log line when it is not. */
bool isSigned (SignatureFetch& signatureFetch)
{
    if (! signatureFetch.isPublished())
    {
        juce::Logger::writeToLog ("catalogue signature missing");
        return false;
    }

    if (! signatureFetch.signs())
    {
        juce::Logger::writeToLog ("catalogue signature invalid");
        return false;
    }

    juce::Logger::writeToLog ("catalogue signature verified");
    return true;
}
} // namespace

CatalogueFetch::CatalogueFetch (const juce::URL& catalogueUrl, const juce::File& file, const juce::String& key,
                                const DownloadTask::Limits& limits)
    : catalogueFile (file)
    , downloadFile (file.getSiblingFile ("temp_download.xml"))
    , signatureFetch (key.isEmpty()
                          ? nullptr
                          : std::make_unique<SignatureFetch> (
                                DownloadServer::catalogueSignatureUrl (catalogueUrl),
                                downloadFile.getSiblingFile (downloadFile.getFileName() + ".sig"), downloadFile, key))
    , fetch (catalogueUrl, downloadFile, limits)
{
}

CatalogueFetch::~CatalogueFetch() = default;

void CatalogueFetch::finish()
{
    FetchVouch vouch;

    if (signatureFetch == nullptr)
        juce::Logger::writeToLog ("catalogue not verified: this build carries no catalogue key");
    else
        vouch = [this] (const juce::File&) { return isSigned (*signatureFetch); };

    switch (fetch.finish (catalogueFile, nullptr, vouch))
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

void downloadCatalogue (const juce::URL& catalogueUrl, const juce::File& catalogueFile, const juce::String& publicKey,
                        const DownloadTask::Limits& limits)
{
    CatalogueFetch (catalogueUrl, catalogueFile, publicKey, limits).finish();
}
} // namespace vorlan
