#pragma once

#include "catalogue/DownloadTask.h"
#include "catalogue/FileFetch.h"

namespace vorlan
{
/** The catalogue is small and the window waits for it: seconds, not minutes, and a few megabytes at most. */
constexpr DownloadTask::Limits catalogueFetchLimits { 10000, 15000, juce::int64 { 16 } << 20 };

/** Its signature is one line of base64. */
constexpr DownloadTask::Limits signatureFetchLimits { 10000, 15000, 4096 };

/** Brings the newest catalogue into catalogueFile, through its sibling "temp_download.xml".

    The transfers start on construction, so that the program can set itself up meanwhile; finish() waits for them.
    With a public key (base64 Ed25519), the catalogue replaces the one there only when the signature published
    beside it (the address + ".sig") is its valid signature by that key; without one, it is taken unverified, and
    the log says so. When the download does not succeed, the catalogue file already there is left as it was.
*/
class CatalogueFetch
{
public:
    CatalogueFetch (const juce::URL& catalogueUrl, const juce::File& catalogueFile, const juce::String& publicKey = {},
                    const DownloadTask::Limits& limits = catalogueFetchLimits);
    ~CatalogueFetch();

    /** Blocks until the transfers have ended, then replaces the catalogue file as above. Logs the outcome and, in
        every case, the catalogue path. Once only. */
    void finish();

    const juce::File& file() const noexcept { return catalogueFile; }

private:
    const juce::File catalogueFile, downloadFile;
    std::unique_ptr<class SignatureFetch> signatureFetch; // none without a key
    FileFetch fetch;

    JUCE_DECLARE_NON_COPYABLE (CatalogueFetch)
};

/** A CatalogueFetch from start to finish, blocking the calling thread. */
void downloadCatalogue (const juce::URL& catalogueUrl, const juce::File& catalogueFile,
                        const juce::String& publicKey = {}, const DownloadTask::Limits& limits = catalogueFetchLimits);
} // namespace vorlan
