#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** Unpacks the files and folders of a downloaded ZIP into folder (created when missing) and writes nothing
    anywhere else.

    Entries whose path is not made of plain names, link entries and entries whose path inside folder already
    passes through a link are skipped, each with a log line; everything is written one path component at a time
    without following links. Before anything is written the sizes the entries declare must fit into the free
    space with a margin, no entry may grow past its declared size, and every entry's content must match the CRC-32
    the archive gives for it. On any failure what this call wrote is
    removed again and false is returned.
*/
bool unpackZipWithinFolder (const juce::File& zip, const juce::File& folder);
} // namespace vorlan
