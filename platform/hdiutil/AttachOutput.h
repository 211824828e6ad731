#pragma once

#include "hdiutil/ImageCheck.h"

#include <string>

namespace hdiutil
{
/** What an attach made, for printing. */
struct AttachedVolume
{
    std::string mountPoint;
    FileSystem fileSystem = FileSystem::hfs;

    /** The partition map around the file system as macOS names it ("GUID_partition_scheme"...), or empty. */
    std::string partitionScheme;

    /** The number in the made-up device names /dev/diskN and /dev/diskNs1. */
    int diskNumber = 2;
};

/** The property list the macOS tool prints for "attach -plist": a system-entities array with one entry for the
    whole disk and one for the volume, whose mount-point string is the volume's folder. */
std::string attachPropertyList (const AttachedVolume& volume);

/** The plain text the macOS tool prints for "attach": one line per entry, device, content hint and mount point
    separated by tabs. */
std::string attachPlainText (const AttachedVolume& volume);

/** The partition map name macOS uses for a 7-Zip archive type ("GPT", "APM", "MBR"); empty for others. */
std::string partitionSchemeForType (const std::string& type);

/** Escapes text for an XML element. */
std::string escapeXml (const std::string& text);
} // namespace hdiutil
