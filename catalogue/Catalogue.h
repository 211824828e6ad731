#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorlan
{
/** One item of the catalogue, with its attributes as written in UTF-8 (an absent attribute reads as empty
    text). Kept as plain bytes: only the items of connected devices are ever turned into text. */
struct CatalogueEntry
{
    std::string pid, area, name, type, os, file, sha256;
    juce::uint32 productId = 0; // the pid as a number, read as atoi reads it
    long line = 0;              // where the item starts in the file, from 1
};

/** The catalogue file read once: its base address and every item, in document order.

    Read with the hardened reader, so a hostile file is refused instead of being expanded, followed or recursed
    into; the rules of what an item means are DeviceDatabase's.
*/
struct Catalogue
{
    enum class Status
    {
        missing, // no catalogue file
        invalid, // unreadable, refused, or a root that is not "list"
        read
    };

    Status status = Status::missing;
    juce::String baseUrl;
    std::vector<CatalogueEntry> entries;
    juce::String error; // why the file was refused, when it was
    long errorLine = 0;

    static Catalogue fromFile (const juce::File& catalogueFile);
    static Catalogue fromBytes (std::string_view bytes);

    /** A pid as a number: decimal as atoi reads it (leading blanks and a sign allowed, stops at the first other
        character), wrapped to 32 bits instead of atoi's undefined overflow. */
    static juce::uint32 productIdForPid (const char* pid);
};
} // namespace vorlan
