#pragma once

#include <juce_core/juce_core.h>

/** One install request, as the user chose it on the panel. */
struct Selection
{
    juce::String deviceName;
    juce::String softwareName;      // display name, such as "Velkor Elite"
    juce::String catalogueLanguage; // always the default language
    juce::String language;          // display language at the click, "en" or "cn"
    bool isEnVelkor = false;
    juce::String url;    // package address, blanks written as "%20"
    juce::String sha256; // the package's digest from the catalogue; empty when it gives none
};
