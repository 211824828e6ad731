#include "hdiutil/ImageCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <unordered_set>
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

/** FNV-1a over a path's parts with one '/' between them, extended a part at a time, so that each folder on the way
    to an entry is hashed as the entry's path is read. */
struct PathHash
{
    std::uint64_t value = 14695981039346656037ULL;
    bool empty = true;

    void add (std::string_view part)
    {
        if (! empty)
            addByte ('/');

        for (const auto c : part)
            addByte (static_cast<unsigned char> (c));

        empty = false;
    }

private:
    void addByte (unsigned char byte) { value = (value ^ byte) * 1099511628211ULL; }
};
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
    // Links are known by a hash of their parts, which costs no memory per part whatever the listing holds; two
    // paths sharing a hash could only make a safe image look unsafe.
    std::unordered_set<std::uint64_t> links;

    for (const auto& entry : listing.entries)
    {
        if (entry.isLink)
        {
            PathHash hash;

            for (const auto part : partsOfListedPath (entry.path))
                hash.add (part);

            links.insert (hash.value);
        }
    }

    for (const auto& entry : listing.entries)
    {
        const auto& path = entry.path;
        bool unsafe = ! path.empty() && (path.front() == '/' || path.front() == '\\');
        const auto parts = partsOfListedPath (path);
        PathHash hash;

        for (size_t i = 0; ! unsafe && i < parts.size(); ++i)
        {
            // A folder part that is itself a link would lead the writing elsewhere.
            unsafe = parts[i] == ".." || (i > 0 && links.count (hash.value) != 0);
            hash.add (parts[i]);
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
