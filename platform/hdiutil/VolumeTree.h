#pragma once

#include "hdiutil/SevenZip.h"

#include <string>
#include <vector>

namespace hdiutil
{
/** The HFS+ bookkeeping entries at the top of a volume that macOS never shows on a mounted volume. */
const std::vector<std::string>& hfsPrivateNames();

/** Removes the HFS+ bookkeeping entries from the top of an extracted volume (7-Zip is told to leave them out;
    this catches what it wrote anyway). */
void removeHfsPrivateEntries (const std::string& volumeRoot);

/** The listed entries that make up the volume, with paths relative to its top: those below topFolder (all when
    it is empty), leaving out the HFS+ bookkeeping entries and everything inside them. */
std::vector<ArchiveEntry> volumeEntries (const ArchiveListing& listing, const std::string& topFolder, bool isHfs);

/** 7-Zip rewrites an absolute link target "/x" into "<extraction folder>/x"; this turns the target of every listed
    link below root back into "/x", so links point where they point on the volume. Only the listed links are
    read: the listing already says which entries they are. */
void restoreLinkTargets (const std::string& root, const std::string& extractionFolder,
                         const std::vector<ArchiveEntry>& entries);

/** 7-Zip names an HFS+ entry whose name is a single blank "[]" (it cannot tell a blank from an empty name); this
    gives such entries their blank back and updates the paths in entries to match. The Finder's " " link to
    /Applications is the usual one. */
void restoreBlankNames (const std::string& root, std::vector<ArchiveEntry>& entries);

/** Takes the write bits (and set-id and sticky bits) off root and every listed entry below it, leaving links
    alone; the owner keeps read rights, and search rights on folders, so the volume stays readable. An entry's
    new mode comes from its listed permissions, so it costs one chmod; only an entry the listing gives no
    permissions for is looked at first. */
void makeReadOnly (const std::string& root, const std::vector<ArchiveEntry>& entries);

/** Removes a file, link or whole folder tree without following links, giving folders back the rights needed
    on the way. Returns false when something could not be removed. */
bool removeTree (const std::string& path);
} // namespace hdiutil
