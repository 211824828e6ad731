#pragma once

#include "hdiutil/ChildProcess.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace hdiutil
{
/** One file, folder or link inside an image, as 7-Zip lists it. */
struct ArchiveEntry
{
    /** Path inside the image, parts separated by '/'. */
    std::string path;
    bool isFolder = false;
    bool isLink = false;

    /** The permission bits (0777) the image gives the entry, when the listing tells them. */
    std::optional<mode_t> permissions;

    /** Whether the listed mode has a set-id or sticky bit, which permissions leave out. */
    bool hasSpecialBits = false;

    /** The bytes the entry takes once extracted, as the listing tells them. */
    unsigned long long size = 0;
};

/** What `7zz l -slt` tells about an image. */
struct ArchiveListing
{
    /** The archive types 7-Zip went through, outermost first, e.g. "Dmg", "HFS". */
    std::vector<std::string> types;

    /** The property lines of the innermost archive, including the lines of its multi-line comment; the
        volume name of APFS and ISO 9660 images is found there. */
    std::vector<std::string> innermostProperties;

    std::vector<ArchiveEntry> entries;
};

/** The permission bits of a listed mode such as "drwxr-xr-x" or "-rwsr-x---" (set-id and sticky letters count
    as the execute bit they stand over), or nothing for a mode of another shape or file kind. */
std::optional<mode_t> permissionsOfListedMode (std::string_view mode);

/** Reads the technical listing 7-Zip prints with -slt. Returns false when the text has no item section. */
bool parseListing (const std::string& text, ArchiveListing& listing);

/** Lists an image with 7zz. */
ProcessResult listImage (const std::string& image);

/** Extracts an image's file tree into outputFolder with 7zz, leaving out the given paths (exact paths inside
    the image, no wildcards) and all extended-attribute side files. With readOnlyModes, 7-Zip makes everything
    without write bits when it can (see runProcess); it masks the modes it sets as the kernel masks those it
    creates with. */
ProcessResult extractImage (const std::string& image, const std::string& outputFolder,
                            const std::vector<std::string>& excludedPaths, bool readOnlyModes);

/** True for the exit statuses after which 7-Zip's work is usable (0 done, 1 done with warnings). */
bool sevenZipSucceeded (const ProcessResult& result);
} // namespace hdiutil
