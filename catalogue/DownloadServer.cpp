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
} // namespace DownloadServer
