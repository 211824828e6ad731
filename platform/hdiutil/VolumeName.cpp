/*
 * Derives the folder name a volume gets and moves the extracted tree there under it. volumeLabel
 * reads the label from the listing's innermost properties for APFS and ISO 9660, and imageBaseName
 * gives a fallback. usableVolumeName turns either into one folder name of at most
 * maximumNameBytes. moveIntoVolumes then tries "name", "name 1", "name 2" and so on until a rename
 * lands on a free name.
 */
#include "hdiutil/VolumeName.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace hdiutil
{
namespace
{
// A folder name may have 255 bytes; room is kept for the " 123" a duplicate gets.
const size_t maximumNameBytes = 240;

std::string valueAfter (const ArchiveListing& listing, const std::string& prefix)
{
    for (const auto& line : listing.innermostProperties)
    {
        // Only the first line starting with prefix counts; a line shorter than prefix is compared
        // whole and so never matches.
        if (line.compare (0, prefix.size(), prefix) == 0)
            return line.substr (prefix.size());
    }

    return {};
}

std::string withoutTrailingBlanks (std::string text)
{
    while (! text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.pop_back();

    return text;
}

/** Cuts a UTF-8 text to at most maximumNameBytes without splitting a character. */
std::string shortened (std::string text)
{
    if (text.size() <= maximumNameBytes)
        return text;

    size_t cut = maximumNameBytes;

    // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut falls on a character's first
    // byte, which is then dropped along with the rest.
    while (cut > 0 && (static_cast<unsigned char> (text[cut]) & 0xC0) == 0x80)
        --cut;

    text.resize (cut);
    return text;
}

bool pathExists (const std::string& path)
{
    struct stat info;
    return lstat (path.c_str(), &info) == 0;
}
} // namespace

std::string volumeLabel (const ArchiveListing& listing, FileSystem fileSystem)
{
    switch (fileSystem)
    {
        case FileSystem::apfs:
            return valueAfter (listing, "volume_name: ");
        case FileSystem::iso9660:
            // ISO 9660 pads its labels with blanks.
            return withoutTrailingBlanks (valueAfter (listing, "Volume: "));
        case FileSystem::hfs:
        case FileSystem::udf:
        case FileSystem::fat:
            break;
    }

    return {};
}

std::string imageBaseName (const std::string& imagePath)
{
    // npos + 1 wraps to 0, so a path without '/' keeps its whole text. Requiring dot > 0 keeps a
    // name like ".hidden" whole, while "/a/b.dmg" gives "b".
    auto name = imagePath.substr (imagePath.find_last_of ('/') + 1);
    const auto dot = name.find_last_of ('.');

    if (dot != std::string::npos && dot > 0)
        name.resize (dot);

    return name;
}

std::string usableVolumeName (const std::string& name, const std::string& fallback)
{
    std::string result;

    for (const char c : name)
    {
        const auto byte = static_cast<unsigned char> (c);

        if (c == '/')
            result += ':';
        else if (byte < 0x20 || byte == 0x7F)
            result += '_';
        else
            result += c;
    }

    result = shortened (result);

    // The fallback is cleaned with an empty fallback of its own, so the recursion goes at most one
    // level deep and ends at "Untitled".
    if (result.empty() || result == "." || result == "..")
        return fallback.empty() ? std::string ("Untitled") : usableVolumeName (fallback, {});

    return result;
}

std::string numberedVolumeName (const std::string& name, int count)
{
    return count == 0 ? name : name + " " + std::to_string (count);
}

std::string moveIntoVolumes (const std::string& source, const std::string& volumesFolder, const std::string& name)
{
    for (int count = 0; count < 10000; ++count)
    {
        const auto destination = volumesFolder + "/" + numberedVolumeName (name, count);

        // With RENAME_NOREPLACE a taken name fails with EEXIST instead of being replaced, so two
        // attaches racing for one name end up with different numbers.
        if (renameat2 (AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
            return destination;

        if (errno == EEXIST)
            continue;

        // File systems without the no-replace flag: check first, at the risk of a rare race.
        if (errno == EINVAL || errno == ENOSYS)
        {
            if (pathExists (destination))
                continue;

            if (std::rename (source.c_str(), destination.c_str()) == 0)
                return destination;
        }

        return {};
    }

    // After 10000 taken names, the caller sees EEXIST.
    errno = EEXIST;
    return {};
}
} // namespace hdiutil
