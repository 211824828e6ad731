/*
 * Reads each ZIP entry's CRC-32 from the central directory: findDirectory scans back from the end
 * for the end-of-directory record, and readZipChecksums loads from the directory's start to the
 * end of the file and walks the entry headers.
 */
#include "install/ZipChecksums.h"

#include <cstring>

namespace vorlan
{
namespace
{
constexpr std::uint32_t endOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t directoryEntrySignature = 0x02014b50;
constexpr int directoryEntrySize = 46;

struct DirectoryStart
{
    juce::int64 offset = 0;
    int entries = 0;
};

/** Where the central directory starts and how many entries it declares, searched for as juce::ZipFile does: the
    last end record within the final megabyte, with its workaround for offsets that point past the header. */
std::optional<DirectoryStart> findDirectory (juce::InputStream& input)
{
    juce::BufferedInputStream in (input, 8192);
    auto pos = in.getTotalLength();
    const auto lowest = std::max ((juce::int64) 0, pos - 1048576);
    char buffer[32] = {};

    while (pos > lowest)
    {
        // Windows of 22 bytes step back from the end; pos is read back from the stream so it
        // follows where the stream actually went.
        in.setPosition (pos - 22);
        pos = in.getPosition();
        // The first four bytes of the previous window move to the buffer's end, so a signature
        // straddling two windows is still found at i from 19 to 21.
        std::memcpy (buffer + 22, buffer, 4);

        if (in.read (buffer, 22) != 22)
            return std::nullopt;

        for (int i = 0; i < 22; ++i)
        {
            if (juce::ByteOrder::littleEndianInt (buffer + i) != endOfDirectorySignature)
                continue;

            in.setPosition (pos + i);

            if (in.read (buffer, 22) != 22)
                return std::nullopt;

            // Offsets 16 and 10 of the end record hold the directory's start and its total entry
            // count.
            DirectoryStart start { (juce::int64) juce::ByteOrder::littleEndianInt (buffer + 16),
                                   (int) juce::ByteOrder::littleEndianShort (buffer + 10) };

            if (start.offset >= 4)
            {
                in.setPosition (start.offset);

                // When the header sits four bytes before the declared offset, the offset is moved
                // back onto it.
                if (in.readInt() != (int) directoryEntrySignature)
                {
                    in.setPosition (start.offset - 4);

                    if (in.readInt() == (int) directoryEntrySignature)
                        start.offset -= 4;
                }
            }

            return start;
        }
    }

    return std::nullopt;
}
} // namespace

std::optional<std::vector<ZipChecksum>> readZipChecksums (const juce::File& zip)
{
    juce::FileInputStream in (zip);

    if (in.failedToOpen())
        return std::nullopt;

    const auto start = findDirectory (in);

    if (! start || start->offset < 0 || start->offset >= in.getTotalLength())
        return std::nullopt;

    juce::MemoryBlock directory;
    const auto size = (size_t) (in.getTotalLength() - start->offset);

    if (! in.setPosition (start->offset) || in.readIntoMemoryBlock (directory, (ssize_t) size) != size)
        return std::nullopt;

    std::vector<ZipChecksum> checksums;
    size_t pos = 0;

    // The loop ends at the declared count or when a further 46-byte header no longer fits, so a
    // short directory yields fewer checksums.
    for (int i = 0; i < start->entries && pos + directoryEntrySize <= size; ++i)
    {
        const auto* entry = static_cast<const char*> (directory.getData()) + pos;
        const auto nameLength = (size_t) juce::ByteOrder::littleEndianShort (entry + 28);

        if (pos + directoryEntrySize + nameLength > size)
            break;

        // The framework's names end at a NUL: one inside a name would cut it into another, shorter name.
        if (std::memchr (entry + directoryEntrySize, 0, nameLength) != nullptr)
            return std::nullopt;

        checksums.push_back ({ juce::String::fromUTF8 (entry + directoryEntrySize, (int) nameLength),
                               juce::ByteOrder::littleEndianInt (entry + 16) });

        // Each entry is 46 bytes plus its name, extra field and comment lengths (offsets 28, 30,
        // 32): a 10-byte name with 4 extra bytes and no comment moves pos by 60.
        pos += directoryEntrySize + nameLength + juce::ByteOrder::littleEndianShort (entry + 30) +
               juce::ByteOrder::littleEndianShort (entry + 32);
    }

    return checksums;
}
} // namespace vorlan
