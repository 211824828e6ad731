#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlan
{
/** An entry's name and the CRC-32 of its content, as the archive's central directory gives them. */
struct ZipChecksum
{
    juce::String name;
    std::uint32_t crc32 = 0;
};

/** The checksums of a ZIP's entries in the order juce::ZipFile lists the entries, found the way it finds them
    (the framework reads the directory but keeps no checksum, so its entries' content is never checked). Nothing
    when the central directory cannot be read, or holds a name with a NUL in it. */
std::optional<std::vector<ZipChecksum>> readZipChecksums (const juce::File& zip);
} // namespace vorlan
