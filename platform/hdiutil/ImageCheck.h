#pragma once

#include "hdiutil/SevenZip.h"

#include <optional>
#include <string>

namespace hdiutil
{
/** The file systems a disk image may hold. */
enum class FileSystem
{
    hfs,
    apfs,
    iso9660,
    udf,
    fat
};

/** The file system of the image 7-Zip listed, or nothing when it is not a disk image: the macOS tool does not
    attach a ZIP, a tar or a disk image whose partitions hold no file system it knows, so neither may we,
    although 7-Zip could unpack them. */
std::optional<FileSystem> diskImageFileSystem (const ArchiveListing& listing);

/** Finds an entry that could make the extraction write outside its folder: an absolute path, a ".." part, or
    a path that goes through an entry that is a symbolic link. Paths are compared part by part, '/' and a backslash
    both separating, empty and "." parts left out ("a//./L/x" goes through the link "a/L/"). Returns false when
    there is none, else true with the entry's path in offendingPath. Takes time in proportion to the listing, and
    memory in proportion to its links. */
bool findUnsafeEntry (const ArchiveListing& listing, std::string& offendingPath);
/** How many folder levels deep the deepest entry of the listing lies (an entry at the top: 1). */
size_t deepestLevel (const ArchiveListing& listing);
} // namespace hdiutil
