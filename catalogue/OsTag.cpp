/*
 * Maps a system name to a catalogue tag, given or running.
 */
#include "catalogue/OsTag.h"

namespace vorlan
{
juce::String osTagFor (const juce::String& operatingSystemName)
{
    // contains is case-sensitive, so "windows" yields "mac".
    return operatingSystemName.contains ("Win") ? juce::String ("win") + "64" : juce::String ("mac");
}

juce::String getOsTag()
{
    return osTagFor (juce::SystemStats::getOperatingSystemName());
}
} // namespace vorlan
