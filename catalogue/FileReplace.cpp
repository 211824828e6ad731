/*
 * Replaces a file by renaming another onto it with one std::rename.
 */
#include "catalogue/FileReplace.h"

#include <cstdio>

bool replaceFileAtomically (const juce::File& source, const juce::File& target)
{
    return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}
