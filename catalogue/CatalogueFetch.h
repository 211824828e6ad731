#pragma once

#include "catalogue/DownloadTask.h"

/** Brings the newest catalogue into catalogueFile, through its sibling "temp_download.xml".

    Blocks the calling thread until the transfer ends, looking every 50 ms. When the download does not succeed,
    the catalogue file already there is left as it was. Logs the outcome and, in every case, the catalogue path.
*/
void fetchCatalogue (const juce::URL& catalogueUrl, const juce::File& catalogueFile,
                     int noProgressTimeoutMs = DownloadTask::defaultNoProgressTimeoutMs);
