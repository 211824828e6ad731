#include "hdiutil/ImageCheck.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace hdiutil
{
namespace
{
std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return std::tolower (c); });
    return text;
}

/** The wrappers a file system may sit in: the UDIF image itself and the partition maps. */
bool isContainerType (const std::string& type)
{
    const auto lower = lowerCase (type);
    return lower == "dmg" || lower == "gpt" || lower == "apm" || lower == "mbr";
}

std::optional<FileSystem> fileSystemOfType (const std::string& type)
{
    const auto lower = lowerCase (type);

    if (lower == "hfs")
        return FileSystem::hfs;
    if (lower == "apfs")
        return FileSystem::apfs;
    if (lower == "iso")
        return FileSystem::iso9660;
    if (lower == "udf")
        return FileSystem::udf;
    if (lower == "fat")
        return FileSystem::fat;

    return std::nullopt;
}
} // namespace

std::optional<FileSystem> diskImageFileSystem (const ArchiveListing& listing)
{
    if (listing.types.empty())
        return std::nullopt;

    for (size_t i = 0; i + 1 < listing.types.size(); ++i)
    {
        if (! isContainerType (listing.types[i]))
            return std::nullopt;
    }

    return fileSystemOfType (listing.types.back());
}

bool findUnsafeEntry (const ArchiveListing& listing, std::string& offendingPath)
{
    std::unordered_set<std::string> links;

    for (const auto& entry : listing.entries)
    {
        if (entry.isLink)
            links.insert (entry.path);
    }

    for (const auto& entry : listing.entries)
    {
        const auto& path = entry.path;
        bool unsafe = ! path.empty() && path.front() == '/';

        // A backslash counts as a separator too, in case 7-Zip reads it as one for some image kind.
        for (size_t start = 0; ! unsafe && start <= path.size();)
        {
            auto end = path.find_first_of ("/\\", start);

            if (end == std::string::npos)
                end = path.size();

            unsafe = path.compare (start, end - start, "..") == 0;

            // A folder part that is itself a link would lead the writing elsewhere.
            if (! unsafe && end < path.size())
                unsafe = links.count (path.substr (0, end)) != 0;

            start = end + 1;
        }

        if (unsafe)
        {
            offendingPath = path;
            return true;
        }
    }

    return false;
}

size_t deepestLevel (const ArchiveListing& listing)
{
    size_t deepest = 0;

    for (const auto& entry : listing.entries)
        deepest = std::max (deepest, (size_t) std::count (entry.path.begin(), entry.path.end(), '/') + 1);

    return deepest;
}
} // namespace hdiutil
