#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** Copies an application bundle (a folder) into destination, merging with what is there and replacing files of
    the same name. Unlike juce::File::copyDirectoryTo on Linux it keeps executable bits and symbolic links, which
    a bundle needs to run. Each copy is created with its final mode, as far as the user's file-creation mask
    allows, writable by its owner so that a later installation can replace it.

    Nothing is written through a link: a link found in the destination is replaced, not followed. Fails for
    anything that is not a folder, and for a destination inside the source (which would never end). */
bool copyBundle (const juce::File& source, const juce::File& destination);
} // namespace vorlan
