#pragma once

#include <juce_core/juce_core.h>

/** Copies an application bundle (a folder) into destination, merging with what is there and replacing files of
    the same name. Unlike juce::File::copyDirectoryTo on Linux it keeps executable bits and symbolic links, which
    a bundle needs to run. Copies are left writable by their owner so that a later installation can replace them.
    Fails for anything that is not a folder. */
bool copyBundle (const juce::File& source, const juce::File& destination);
