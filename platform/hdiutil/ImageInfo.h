#pragma once

#include "hdiutil/CommandLine.h"

#include <ostream>

namespace hdiutil
{
/** imageinfo IMAGE: prints "Format: " and the file system when the image is one attach would take, and
    returns 0; otherwise prints why not and returns 1. Lets the program check a download before it opens it. */
int imageInfo (const Command& command, std::ostream& out, std::ostream& err);
} // namespace hdiutil
