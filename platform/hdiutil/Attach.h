#pragma once

#include "hdiutil/CommandLine.h"

#include <iosfwd>

namespace hdiutil
{
/** Makes the disk image's file tree available as a folder in the volumes folder, as the macOS tool mounts it
    under /Volumes, and prints where (a property list or plain text). On failure prints the reason to err, and
    leaves nothing behind. Returns the exit status: 0 attached, 1 failed. */
int attach (const Command& command, std::ostream& out, std::ostream& err);
} // namespace hdiutil
