/*
 * Removes a volume folder only after checking that it sits directly inside the volumes folder.
 * isAttachedVolume compares the resolved parent of the mount point with the resolved volumes
 * folder, and refuses a last part that is a link. detach runs that check, then removeTree, and
 * reports a missing path, a refusal or a partial removal on err with status 1.
 */
#include "hdiutil/Detach.h"

#include "hdiutil/VolumeTree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sys/stat.h>

namespace hdiutil
{
namespace
{
std::string realPath (const std::string& path)
{
    char resolved[PATH_MAX];
    // An empty result stands for a path realpath could not resolve; callers treat it as not
    // matching.
    return realpath (path.c_str(), resolved) != nullptr ? std::string (resolved) : std::string();
}

std::string withoutTrailingSlashes (std::string path)
{
    // Keeps a lone "/" so the root stays a path: "/a//" becomes "/a", while "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();

    return path;
}
} // namespace

bool isAttachedVolume (const std::string& mountPoint, const std::string& volumesFolder)
{
    const auto path = withoutTrailingSlashes (mountPoint);
    const auto slash = path.find_last_of ('/');

    if (path.empty() || slash == std::string::npos)
        return false;

    const auto name = path.substr (slash + 1);

    if (name.empty() || name == "." || name == "..")
        return false;

    // A slash at index 0 means the parent is the root: "/x" gives the parent "/".
    const auto parent = realPath (slash == 0 ? std::string ("/") : path.substr (0, slash));
    const auto volumes = realPath (volumesFolder);

    if (parent.empty() || volumes.empty() || parent != volumes)
        return false;

    // The last part must be the folder itself: a link there could point anywhere.
    struct stat info;
    return lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

int detach (const Command& command, std::ostream& out, std::ostream& err)
{
    const auto& mountPoint = command.target;
    struct stat info;

    // lstat comes first so that a missing path reports the system's reason before the
    // volumes-folder check.
    if (lstat (withoutTrailingSlashes (mountPoint).c_str(), &info) != 0)
    {
        err << "hdiutil: detach failed - " << std::strerror (errno) << "\n";
        return 1;
    }

    if (! isAttachedVolume (mountPoint, command.volumesFolder))
    {
        err << "hdiutil: detach failed - \"" << mountPoint << "\" is not a volume attached in " << command.volumesFolder
            << "\n";
        return 1;
    }

    if (! removeTree (withoutTrailingSlashes (mountPoint)))
    {
        err << "hdiutil: detach failed - could not remove everything in \"" << mountPoint << "\"\n";
        return 1;
    }

    out << "\"" << mountPoint << "\" ejected.\n";
    return 0;
}
} // namespace hdiutil
