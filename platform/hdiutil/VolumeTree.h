#pragma once

#include "hdiutil/SevenZip.h"

#include <climits>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hdiutil
{
/** The deepest folder level a path 7-Zip writes here can reach: one-letter folders filling PATH_MAX. */
constexpr size_t deepestExtractableLevel = PATH_MAX / 2;

/** The HFS+ bookkeeping entries at the top of a volume that macOS never shows on a mounted volume. */
const std::vector<std::string>& hfsPrivateNames();

/** Removes the HFS+ bookkeeping entries from the top of an extracted volume (7-Zip is told to leave them out;
    this catches what it wrote anyway). */
void removeHfsPrivateEntries (const std::string& volumeRoot);

/** The listed entries that make up the volume, with paths relative to its top: those below topFolder (all when
    it is empty), leaving out the HFS+ bookkeeping entries and everything inside them. */
std::vector<ArchiveEntry> volumeEntries (const ArchiveListing& listing, const std::string& topFolder, bool isHfs);

/** Makes an extracted volume look as it does on a Mac, in one walk of its tree below root:
    - 7-Zip rewrites an absolute link target "/x" into "<extraction folder>/x": such targets become "/x" again;
    - with restoreBlankNames, an entry named "[]" gets its single blank back (7-Zip cannot tell a blank HFS+ name
      from an empty one; the Finder's " " link to /Applications is the usual one);
    - every entry below root but links loses its write, set-id and sticky bits; the owner keeps read rights, and
      search rights on folders, so the volume stays readable. Root keeps its rights (see sealVolumeRoot).
    An entry's new mode comes from its permissions in entries (the listing, paths relative to root), so it costs
    one chmod; only an entry the listing says nothing about is looked at first. The chmods are shared with a
    second thread. Links are known from the folder listings of the walk, so none is ever followed. Returns false
    when a folder could not be read or entered (the walk holds one descriptor per level, and up to
    handedOverFolderLimit more), leaving the volume unfinished. */
bool finishVolume (const std::string& root, const std::string& extractionFolder,
                   const std::vector<ArchiveEntry>& entries, bool restoreBlankNames);

/** Whether an extraction whose modes lack every write bit leaves the listed entry as finishVolume would: 7-Zip sets
    the image's permissions without the write bits, which is the finished mode when the owner may read (and search
    a folder) and there is no set-id or sticky bit. True for a link, which has no mode of its own. */
bool extractionGivesFinishedMode (const ArchiveEntry& entry);

/** Whether an extraction asked for read-only modes made them, as far as the listing can tell: the first listed
    file and folder that had write bits are found below root (never through a link) with their finished modes.
    7-Zip treats every entry alike, so they stand for the others. */
bool extractionMadeReadOnly (const std::string& root, const std::vector<ArchiveEntry>& entries);

/** Finishes a volume whose every mode is already finished (see extractionMadeReadOnly): puts back the absolute
    link targets and, with restoreBlankNames, the blank names of the entries that the listing shows as links or
    as "[]", deepest first. Each is reached from root a name at a time, never through a link; a read-only folder
    gets its owner's write rights while it is changed. Returns false, changing nothing, when root cannot be opened
    as a folder or one of those entries is not where the listing says: the volume then needs finishVolume. */
bool restoreLinksAndNames (const std::string& root, const std::string& extractionFolder,
                           const std::vector<ArchiveEntry>& entries, bool restoreBlankNames);

/** Gives a folder (never a link in its place) its owner's write rights. Returns false with errno set when it
    could not. */
bool giveOwnerWriteRights (const std::string& folder);

/** Takes the write, set-id and sticky bits of a finished volume's root folder (never of a link in its place),
    starting from permissions, or from its own mode when none are given. Done last: a read-only folder cannot be
    moved to another parent. Returns false with errno set when the root could not be changed. */
bool sealVolumeRoot (const std::string& root, std::optional<mode_t> permissions);

/** Removes a file, link or whole folder tree without following links, giving folders back the rights needed
    on the way. Returns false when something could not be removed. */
bool removeTree (const std::string& path);
} // namespace hdiutil
