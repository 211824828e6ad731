#include "hdiutil/Attach.h"

#include "hdiutil/AttachOutput.h"
#include "hdiutil/ImageCheck.h"
#include "hdiutil/ModeChanger.h"
#include "hdiutil/SevenZip.h"
#include "hdiutil/VolumeName.h"
#include "hdiutil/VolumeTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace hdiutil
{
namespace
{
/** True when the extracted volume, as the listing sizes it, leaves at least a tenth of the free space (and 64 MB)
    free in the volumes folder. */
bool fitsInFreeSpace (const ArchiveListing& listing, const std::string& volumesFolder)
{
    struct statvfs space
    {
    };

    if (::statvfs (volumesFolder.c_str(), &space) != 0)
        return true; // nothing to tell; the extraction itself fails when the disk is full

    const auto available = (unsigned long long) space.f_bavail * space.f_frsize;
    const auto margin = std::max (available / 10, 64ULL << 20);

    if (margin > available)
        return false;

    // Counted down from what may be used, so that no sum of listed sizes can wrap around.
    auto left = available - margin;

    for (const auto& entry : listing.entries)
    {
        if (entry.size > left)
            return false;

        left -= entry.size;
    }

    return true;
}

/** A failed attach: the reason as the macOS tool words it. The reason never names the image or the volumes
    folder, because the caller takes the first mention of the volumes folder in the output as the mount
    point. */
struct Failure
{
    std::string reason;
};

Failure failureFromErrno (int error)
{
    return { std::strerror (error) };
}

bool isFolder (const std::string& path)
{
    struct stat info;
    return lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

/** Creates the folder and its missing parents, private to the user like the rest of the cache. */
bool makeFolders (const std::string& path)
{
    if (isFolder (path))
        return true;

    const auto slash = path.find_last_of ('/');

    if (slash != std::string::npos && slash > 0 && ! makeFolders (path.substr (0, slash)))
        return false;

    return mkdir (path.c_str(), 0700) == 0 || (errno == EEXIST && isFolder (path));
}

/** The top folder of an HFS+ listing: 7-Zip puts the whole volume in one folder named after it. */
std::string hfsVolumeFolderName (const ArchiveListing& listing)
{
    for (const auto& entry : listing.entries)
    {
        const auto slash = entry.path.find ('/');

        if (slash == std::string::npos && entry.isFolder)
            return entry.path;
        if (slash != std::string::npos)
            return entry.path.substr (0, slash);
    }

    return {};
}

std::string partitionSchemeOf (const ArchiveListing& listing)
{
    for (const auto& type : listing.types)
    {
        if (const auto scheme = partitionSchemeForType (type); ! scheme.empty())
            return scheme;
    }

    return {};
}

/** A number for the made-up device names, different for each volume attached at the same time. */
int nextDiskNumber (const std::string& volumesFolder)
{
    int count = 0;

    if (DIR* dir = opendir (volumesFolder.c_str()))
    {
        while (const dirent* entry = readdir (dir))
        {
            if (entry->d_name[0] != '.')
                ++count;
        }

        closedir (dir);
    }

    return 2 + count;
}

/** The staging folder of one attach, removed again unless its contents were taken into place. */
class StagingFolder
{
public:
    explicit StagingFolder (const std::string& volumesFolder)
    {
        // Hidden, and in the volumes folder itself so that moving the volume into place is a rename.
        std::string pattern = volumesFolder + "/.attach-XXXXXX";

        if (mkdtemp (pattern.data()) != nullptr)
            _path = pattern;
    }

    ~StagingFolder()
    {
        if (! _path.empty())
            removeTree (_path);
    }

    const std::string& path() const { return _path; }
    bool isValid() const { return ! _path.empty(); }

    /** The volume is the staging folder itself: nothing to remove any more. */
    void release() { _path.clear(); }

private:
    std::string _path;

    StagingFolder (const StagingFolder&) = delete;
    StagingFolder& operator= (const StagingFolder&) = delete;
};

/** Whether the process may open a descriptor for each of levels folders, with room for the others it holds:
    the three standard ones, the walk's listing of a folder, and those of the folders waiting for their mode
    changes (one more than can wait, for the one being changed). */
bool hasDescriptorsForLevels (size_t levels)
{
    struct rlimit limit;
    constexpr rlim_t spare = 32;
    static_assert (3 + 1 + handedOverFolderLimit + 1 < spare);
    return getrlimit (RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           (rlim_t) levels + spare <= limit.rlim_cur;
}

bool attachImage (const Command& command, AttachedVolume& volume, Failure& failure)
{
    const auto& image = command.target;
    struct stat imageInfo;

    if (stat (image.c_str(), &imageInfo) != 0)
    {
        failure = failureFromErrno (errno);
        return false;
    }

    if (! S_ISREG (imageInfo.st_mode))
    {
        failure = { "not recognized" };
        return false;
    }

    const auto listed = listImage (image);

    if (! listed.started)
    {
        failure = { "7-Zip (7zz) could not be started" };
        return false;
    }

    ArchiveListing listing;
    const auto parsed = sevenZipSucceeded (listed) && parseListing (listed.output, listing);
    const auto fileSystem = parsed ? diskImageFileSystem (listing) : std::nullopt;

    if (! fileSystem)
    {
        failure = { "not recognized" };
        return false;
    }

    // Finishing the volume holds one descriptor per folder level, whatever the paths' length.
    if (const auto levels = deepestLevel (listing);
        levels > deepestExtractableLevel || ! hasDescriptorsForLevels (levels))
    {
        failure = { "image nests its folders too deeply" };
        return false;
    }

    if (std::string unsafePath; findUnsafeEntry (listing, unsafePath))
    {
        failure = { "image holds a path that leads outside the volume" };
        return false;
    }

    if (! makeFolders (command.volumesFolder))
    {
        failure = failureFromErrno (errno);
        return false;
    }

    // A small image can list far more than it holds (many names for one file): what the listing says the
    // volume takes must fit in the free space, with room to spare, before anything is written.
    if (! fitsInFreeSpace (listing, command.volumesFolder))
    {
        failure = { "not enough space for the volume" };
        return false;
    }

    StagingFolder staging (command.volumesFolder);

    if (! staging.isValid())
    {
        failure = failureFromErrno (errno);
        return false;
    }

    const bool isHfs = *fileSystem == FileSystem::hfs;
    const auto hfsFolder = isHfs ? hfsVolumeFolderName (listing) : std::string();
    std::vector<std::string> excluded;

    if (isHfs && ! hfsFolder.empty())
    {
        for (const auto& name : hfsPrivateNames())
            excluded.push_back (hfsFolder + "/" + name);
    }

    // 7-Zip can make the volume's modes itself when what it sets from the listing needs no change after.
    const auto entries = volumeEntries (listing, hfsFolder, isHfs);
    const auto readOnlyModes = std::all_of (entries.begin(), entries.end(), extractionGivesFinishedMode);
    const auto extracted = extractImage (image, staging.path(), excluded, readOnlyModes);

    if (! sevenZipSucceeded (extracted))
    {
        failure = { "corrupt image" };
        return false;
    }

    // HFS+ gives one folder holding the volume; the other file systems give the volume's contents.
    const auto extractionFolder = staging.path();
    const auto volumeRoot = isHfs ? staging.path() + "/" + hfsFolder : staging.path();

    if (isHfs && (hfsFolder.empty() || ! isFolder (volumeRoot)))
    {
        failure = { "corrupt image" };
        return false;
    }

    // A folder cannot be moved to another parent, nor emptied, without its write rights; it loses them again last.
    if (isHfs && extracted.createdReadOnly && ! giveOwnerWriteRights (volumeRoot))
    {
        failure = failureFromErrno (errno);
        return false;
    }

    if (isHfs)
        removeHfsPrivateEntries (volumeRoot);

    std::string name;

    if (isHfs)
        name = hfsFolder == "[]" ? " " : hfsFolder;
    else
        name = volumeLabel (listing, *fileSystem);

    name = usableVolumeName (name, imageBaseName (image));

    // Finished while still hidden in the staging folder, so that a volume that cannot be finished never shows
    // under a volume name. Made as usual, 7-Zip gives every folder it makes owner rights, so everything below can
    // be changed; made read-only, only the links and blank names are left to put back.
    const auto finished = (extracted.createdReadOnly && extractionMadeReadOnly (volumeRoot, entries) &&
                           restoreLinksAndNames (volumeRoot, extractionFolder, entries, isHfs)) ||
                          finishVolume (volumeRoot, extractionFolder, entries, isHfs);

    if (! finished)
    {
        failure = failureFromErrno (errno);
        return false;
    }

    volume.diskNumber = nextDiskNumber (command.volumesFolder);
    volume.mountPoint = moveIntoVolumes (volumeRoot, command.volumesFolder, name);

    if (volume.mountPoint.empty())
    {
        failure = failureFromErrno (errno);
        return false;
    }

    if (! isHfs)
        staging.release();

    // A read-only folder cannot be moved to another parent, so the root loses its write rights last. The staging
    // folder was made private; a volume folder is readable like a mounted volume.
    if (! sealVolumeRoot (volume.mountPoint, isHfs ? std::optional<mode_t>() : std::optional<mode_t> (0755)))
    {
        failure = failureFromErrno (errno);
        removeTree (volume.mountPoint);
        return false;
    }

    volume.fileSystem = *fileSystem;
    volume.partitionScheme = partitionSchemeOf (listing);
    return true;
}
} // namespace

int attach (const Command& command, std::ostream& out, std::ostream& err)
{
    AttachedVolume volume;
    Failure failure;

    if (! attachImage (command, volume, failure))
    {
        err << "hdiutil: attach failed - " << failure.reason << "\n";
        return 1;
    }

    out << (command.plist ? attachPropertyList (volume) : attachPlainText (volume));
    return 0;
}
} // namespace hdiutil
