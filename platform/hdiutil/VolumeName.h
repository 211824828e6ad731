#pragma once

#include "hdiutil/ImageCheck.h"

#include <string>

namespace hdiutil
{
/** The volume name an APFS or ISO 9660 image carries inside, as 7-Zip reports it ("volume_name:" of APFS,
    "Volume:" of ISO 9660); empty when there is none. HFS+ names come from the folder 7-Zip creates. */
std::string volumeLabel (const ArchiveListing& listing, FileSystem fileSystem);

/** The image's file name without its extension, the name of last resort. */
std::string imageBaseName (const std::string& imagePath);

/** Makes a name usable as one folder name, as macOS does for mount points: '/' becomes ':', control
    characters become '_', and an empty name or "." or ".." becomes fallback. */
std::string usableVolumeName (const std::string& name, const std::string& fallback);

/** The name macOS gives the count-th volume of the same name: the name itself, then "name 1", "name 2"... */
std::string numberedVolumeName (const std::string& name, int count);

/** Moves the folder source into volumesFolder under the first free numbered form of name, never replacing
    anything that is there (two attaches may run at once). Returns the new path, or an empty text with errno
    set when it could not be moved. */
std::string moveIntoVolumes (const std::string& source, const std::string& volumesFolder, const std::string& name);
} // namespace hdiutil
