#pragma once

#include <juce_core/juce_core.h>

/** Translates between software type codes and display names ("velkor" <-> "Velkor Elite", ...).
    Anything else, letter case included, gives "Unknown". */
juce::String convertSoftwareType (const juce::String& codeOrDisplayName);
