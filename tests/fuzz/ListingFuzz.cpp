// libFuzzer target for what the disk-image stand-in reads from 7-Zip's listing of an image: the names in it come
// from the image, so whatever the text, reading it must not crash, the safety check must hold what it promises,
// and the volume's name must stay one plain folder name.
#include "hdiutil/ImageCheck.h"
#include "hdiutil/SevenZip.h"
#include "hdiutil/VolumeName.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

using namespace hdiutil;

namespace
{
void require (bool condition)
{
    if (! condition)
        std::abort();
}

/** The parts of a path as they name folders: split at '/' and at a backslash, empty and "." parts left out. */
std::vector<std::string> partsOf (const std::string& path)
{
    std::vector<std::string> parts (1);

    for (const auto c : path)
    {
        if (c != '/' && c != '\\')
            parts.back() += c;
        else if (! parts.back().empty())
            parts.emplace_back();
    }

    std::vector<std::string> named;

    for (auto& part : parts)
    {
        if (! part.empty() && part != ".")
            named.push_back (std::move (part));
    }

    return named;
}

std::string joined (const std::vector<std::string>& parts, size_t count)
{
    std::string path;

    for (size_t i = 0; i < count; ++i)
        path += (i == 0 ? "" : "/") + parts[i];

    return path;
}

/** What a listing that passed the check must never hold: an absolute path, a ".." part, or a path that goes
    through a listed link, however its parts are written. */
void checkPassedListing (const ArchiveListing& listing)
{
    std::set<std::string> links;

    for (const auto& entry : listing.entries)
    {
        if (entry.isLink)
        {
            const auto parts = partsOf (entry.path);
            links.insert (joined (parts, parts.size()));
        }
    }

    for (const auto& entry : listing.entries)
    {
        require (entry.path.empty() || (entry.path.front() != '/' && entry.path.front() != '\\'));
        const auto parts = partsOf (entry.path);

        for (size_t count = 1; count <= parts.size(); ++count)
        {
            require (parts[count - 1] != "..");
            require (count == parts.size() || links.count (joined (parts, count)) == 0);
        }
    }
}

void checkVolumeName (const std::string& name)
{
    require (! name.empty() && name != "." && name != "..");
    require (name.find ('/') == std::string::npos && name.find ('\0') == std::string::npos);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    ArchiveListing listing;

    if (! parseListing ({ reinterpret_cast<const char*> (data), size }, listing))
        return 0;

    const auto levels = deepestLevel (listing);

    for (const auto& entry : listing.entries)
        require (partsOf (entry.path).size() <= levels || entry.path.find ('\\') != std::string::npos);

    if (std::string offending; ! findUnsafeEntry (listing, offending))
        checkPassedListing (listing);

    diskImageFileSystem (listing);

    for (const auto fileSystem :
         { FileSystem::hfs, FileSystem::apfs, FileSystem::iso9660, FileSystem::udf, FileSystem::fat })
        checkVolumeName (usableVolumeName (volumeLabel (listing, fileSystem), "image"));

    return 0;
}
