#include "hdiutil/ImageCheck.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>
#include <vector>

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
/** The parts of a listed path as they name folders: split at '/' and at a backslash (in case 7-Zip reads one as a
    separator for some image kind), leaving out empty and "." parts, which name no folder of their own. */
std::vector<std::string_view> partsOfListedPath (std::string_view path)
{
    std::vector<std::string_view> parts;

    for (size_t start = 0; start <= path.size();)
    {
        auto end = path.find_first_of ("/\\", start);

        if (end == std::string_view::npos)
            end = path.size();

        if (const auto part = path.substr (start, end - start); ! part.empty() && part != ".")
            parts.push_back (part);

        start = end + 1;
    }

    return parts;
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
    // The listed paths as one tree of their parts, kept flat so that no depth of it costs stack.
    struct PartNode
    {
        std::unordered_map<std::string_view, size_t> children;
        bool isLink = false;
    };

    std::vector<PartNode> nodes (1);
    std::vector<std::vector<size_t>> nodesOfEntries;
    nodesOfEntries.reserve (listing.entries.size());

    for (const auto& entry : listing.entries)
    {
        auto& path = nodesOfEntries.emplace_back();
        size_t node = 0;

        for (const auto part : partsOfListedPath (entry.path))
        {
            const auto [found, added] = nodes[node].children.try_emplace (part, nodes.size());
            node = found->second;

            if (added)
                nodes.emplace_back();

            path.push_back (node);
        }

        // Linked from the tree, so a link listed after what lies behind it counts all the same.
        if (entry.isLink)
            nodes[node].isLink = true;
    }

    for (size_t i = 0; i < listing.entries.size(); ++i)
    {
        const auto& path = listing.entries[i].path;
        bool unsafe = ! path.empty() && (path.front() == '/' || path.front() == '\\');

        for (const auto part : partsOfListedPath (path))
            unsafe = unsafe || part == "..";

        // A folder part that is itself a link would lead the writing elsewhere.
        const auto& parts = nodesOfEntries[i];

        for (size_t level = 0; ! unsafe && level + 1 < parts.size(); ++level)
            unsafe = nodes[parts[level]].isLink;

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
