#include "install/MountPoint.h"

juce::String readMountPoint (const juce::String& toolOutput, const juce::String& volumesPrefix)
{
    const auto start = toolOutput.indexOf (volumesPrefix);

    if (volumesPrefix.isEmpty() || start < 0)
        return {};

    auto mountPoint = toolOutput.substring (start).trim();
    const auto end = mountPoint.indexOf ("</string>");

    return end >= 0 ? mountPoint.substring (0, end) : mountPoint;
}
