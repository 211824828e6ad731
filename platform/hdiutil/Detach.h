#pragma once

#include "hdiutil/CommandLine.h"

#include <iosfwd>
#include <string>

namespace hdiutil
{
/** True when mountPoint names a folder that sits directly in the volumes folder (after resolving links in the
    folders above it, but not in the mount point itself): the only places an attach makes volumes. */
bool isAttachedVolume (const std::string& mountPoint, const std::string& volumesFolder);

/** Removes the volume folder an attach made, and nothing else: anything that is not a folder directly in the
    volumes folder is refused and left untouched. Prints "<mount point>" ejected. on success, else the reason
    to err. Returns the exit status: 0 detached, 1 refused or failed. */
int detach (const Command& command, std::ostream& out, std::ostream& err);
} // namespace hdiutil
