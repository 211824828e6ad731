/*
 * Answers imageinfo. A regular file is listed with 7-Zip, and its format is printed only when
 * diskImageFileSystem accepts the listing; otherwise it prints one error line and returns status
 * 1.
 */
#include "hdiutil/ImageInfo.h"

#include "hdiutil/ImageCheck.h"

#include <sys/stat.h>

namespace hdiutil
{
namespace
{
const char* nameOf (FileSystem fileSystem)
{
    switch (fileSystem)
    {
        case FileSystem::hfs:
            return "HFS+";
        case FileSystem::apfs:
            return "APFS";
        case FileSystem::iso9660:
            return "ISO 9660";
        case FileSystem::udf:
            return "UDF";
        case FileSystem::fat:
            return "FAT";
    }

    // Reached only for a value outside the enum's five cases.
    return "unknown";
}
} // namespace

int imageInfo (const Command& command, std::ostream& out, std::ostream& err)
{
    struct stat info
    {
    };

    if (::stat (command.target.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
    {
        err << "hdiutil: imageinfo failed - No such file or directory\n";
        return 1;
    }

    const auto listed = listImage (command.target);
    ArchiveListing listing;
    // Each failure on the way (7-Zip not started, a bad exit status, no item section) yields
    // nothing and the same "not recognized" message.
    const auto fileSystem = listed.started && sevenZipSucceeded (listed) && parseListing (listed.output, listing)
                                ? diskImageFileSystem (listing)
                                : std::nullopt;

    if (! fileSystem)
    {
        err << "hdiutil: imageinfo failed - image not recognized\n";
        return 1;
    }

    out << "Format: " << nameOf (*fileSystem) << "\n";
    return 0;
}
} // namespace hdiutil
