#pragma once

#include <juce_core/juce_core.h>

/** The mount point in the disk-image tool's attach output: from the first occurrence of the volumes folder
    prefix ("/Volumes/" on macOS), white space trimmed, cut before a closing "</string>". Empty when the output
    names no volume. */
juce::String readMountPoint (const juce::String& toolOutput, const juce::String& volumesPrefix);
