#pragma once

#include <juce_core/juce_core.h>

/** Moves source onto target in one rename, replacing a file there. When it fails, target is as it was: unlike
    juce::File::moveFileTo, the old file is never deleted first, nor copied over piecemeal. */
bool replaceFileAtomically (const juce::File& source, const juce::File& target);
