/*
 * Builds the catalogue's address and its signature's address from the host the build supplies, and
 * hands out the catalogue key the build supplies.
 */
#include "catalogue/DownloadServer.h"

namespace DownloadServer
{
juce::String hostName()
{
    return VORLAN_DOWNLOAD_HOST;
}

juce::URL catalogueUrl()
{
    return juce::URL ("https://" + hostName() + "/orvessa/release/software/list.xml");
}

juce::URL catalogueSignatureUrl (const juce::URL& catalogueUrl)
{
    return juce::URL (catalogueUrl.toString (true) + ".sig");
}

juce::String catalogueKey()
{
    return VORLAN_CATALOGUE_KEY;
}
} // namespace DownloadServer
