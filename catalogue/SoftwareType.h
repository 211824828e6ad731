#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** Translates between software type codes and display names ("velkor" <-> "Velkor Elite", ...).
    Anything else, letter case included, gives "Unknown". */
juce::String convertSoftwareType (const juce::String& codeOrDisplayName);

/** True for a software type code of the table, compared exactly ("velkor", not "Velkor Elite" or "VELKOR"). */
bool isSoftwareTypeCode (const juce::String& text);
} // namespace vorlan
