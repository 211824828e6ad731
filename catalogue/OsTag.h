#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** The running system in catalogue terms: "win64" where the system's name contains "Win", otherwise "mac". */
juce::String getOsTag();

/** The same rule for a given system name. */
juce::String osTagFor (const juce::String& operatingSystemName);
} // namespace vorlan
