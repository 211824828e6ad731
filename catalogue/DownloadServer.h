#pragma once

#include <juce_core/juce_core.h>

/** The maker's download server. Only the catalogue's address is built in; pictures and packages are fetched from
    wherever the catalogue points. */
namespace DownloadServer
{
/** The server's host name, supplied by the build. */
juce::String hostName();

/** "https://" + host + "/orvessa/release/software/list.xml" */
juce::URL catalogueUrl();
} // namespace DownloadServer
