#pragma once

#include <juce_core/juce_core.h>

/** Every file and folder below a mounted volume, hidden ones included, each folder followed by its contents.
    Symbolic links to folders on the volume are followed, except a link back into a folder it lies in, which
    would never end. A link leading off the volume is listed but not entered. */
juce::Array<juce::File> listVolume (const juce::File& mountPoint);
