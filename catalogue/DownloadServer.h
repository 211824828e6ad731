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

/** The catalogue's signature, published beside it: the catalogue's address + ".sig". */
juce::URL catalogueSignatureUrl (const juce::URL& catalogueUrl);

/** The maker's Ed25519 public key for the catalogue (base64), supplied by the build; empty when the build carries
    none, and the catalogue is then taken unverified. */
juce::String catalogueKey();
} // namespace DownloadServer
