#include "hdiutil/VolumeTree.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hdiutil
{
namespace
{
bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.compare (0, prefix.size(), prefix) == 0;
}

/** The mode that leaves an entry readable but not writable, from its current permission bits. */
mode_t readOnlyMode (mode_t permissions, bool isFolder)
{
    auto mode = (permissions & 0777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) | S_IRUSR;
    return isFolder ? mode | S_IXUSR : mode;
}

void takeWriteRights (const std::string& path)
{
    struct stat info;

    if (lstat (path.c_str(), &info) == 0 && ! S_ISLNK (info.st_mode))
        chmod (path.c_str(), readOnlyMode (info.st_mode, S_ISDIR (info.st_mode)));
}

bool isHfsPrivatePath (const std::string& path)
{
    const auto top = path.substr (0, path.find ('/'));
    const auto& names = hfsPrivateNames();
    return std::find (names.begin(), names.end(), top) != names.end();
}

size_t depthOf (const std::string& path)
{
    return static_cast<size_t> (std::count (path.begin(), path.end(), '/'));
}

/** Empties the folder open at folderFd, working through descriptors so that a link is never followed. */
bool removeContents (int folderFd)
{
    const int listFd = dup (folderFd);
    DIR* dir = listFd >= 0 ? fdopendir (listFd) : nullptr;

    if (dir == nullptr)
    {
        if (listFd >= 0)
            close (listFd);

        return false;
    }

    std::vector<std::string> names;

    while (const dirent* entry = readdir (dir))
    {
        const std::string name = entry->d_name;

        if (name != "." && name != "..")
            names.push_back (name);
    }

    closedir (dir);
    bool removedAll = true;

    for (const auto& name : names)
    {
        struct stat info;

        if (fstatat (folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;

        if (S_ISDIR (info.st_mode))
        {
            fchmodat (folderFd, name.c_str(), (info.st_mode & 07777) | S_IRWXU, 0);
            const int childFd = openat (folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

            if (childFd < 0)
            {
                removedAll = false;
                continue;
            }

            removedAll = removeContents (childFd) && removedAll;
            close (childFd);

            if (unlinkat (folderFd, name.c_str(), AT_REMOVEDIR) != 0)
                removedAll = false;
        }
        else if (unlinkat (folderFd, name.c_str(), 0) != 0)
        {
            removedAll = false;
        }
    }

    return removedAll;
}
} // namespace

const std::vector<std::string>& hfsPrivateNames()
{
    static const std::vector<std::string> names { ".journal", ".journal_info_block", ".HFS+ Private Directory Data\r",
                                                  "[HFS+ Private Data]" };
    return names;
}

void removeHfsPrivateEntries (const std::string& volumeRoot)
{
    for (const auto& name : hfsPrivateNames())
    {
        const auto path = volumeRoot + "/" + name;
        struct stat info;

        if (lstat (path.c_str(), &info) == 0)
            removeTree (path);
    }
}

std::vector<ArchiveEntry> volumeEntries (const ArchiveListing& listing, const std::string& topFolder, bool isHfs)
{
    const auto prefix = topFolder.empty() ? std::string() : topFolder + "/";
    std::vector<ArchiveEntry> entries;
    entries.reserve (listing.entries.size());

    for (const auto& entry : listing.entries)
    {
        if (! startsWith (entry.path, prefix) || entry.path.size() == prefix.size())
            continue;

        auto inside = entry;
        inside.path = entry.path.substr (prefix.size());

        if (! (isHfs && isHfsPrivatePath (inside.path)))
            entries.push_back (std::move (inside));
    }

    return entries;
}

void restoreLinkTargets (const std::string& root, const std::string& extractionFolder,
                         const std::vector<ArchiveEntry>& entries)
{
    const auto prefix = extractionFolder + "/";

    for (const auto& entry : entries)
    {
        if (! entry.isLink)
            continue;

        const auto path = root + "/" + entry.path;
        std::string target (PATH_MAX + 1, '\0');
        const auto length = readlink (path.c_str(), target.data(), target.size());

        if (length < 0 || static_cast<size_t> (length) >= target.size())
            continue;

        target.resize (static_cast<size_t> (length));

        std::string original;

        if (target == extractionFolder)
            original = "/";
        else if (startsWith (target, prefix))
            original = "/" + target.substr (prefix.size());
        else
            continue;

        // Made beside the old link and renamed over it, so the link is never missing.
        const auto temporary = path + ".relink";

        if (symlink (original.c_str(), temporary.c_str()) != 0)
            continue;

        if (std::rename (temporary.c_str(), path.c_str()) != 0)
            unlink (temporary.c_str());
    }
}

void restoreBlankNames (const std::string& root, std::vector<ArchiveEntry>& entries)
{
    std::vector<std::string> marked;

    for (const auto& entry : entries)
    {
        if (entry.path == "[]" || (entry.path.size() > 3 && entry.path.compare (entry.path.size() - 3, 3, "/[]") == 0))
            marked.push_back (entry.path);
    }

    // Deepest first, so a renamed folder does not change the paths still to come.
    std::stable_sort (marked.begin(), marked.end(),
                      [] (const std::string& a, const std::string& b) { return depthOf (a) > depthOf (b); });

    for (const auto& path : marked)
    {
        const auto blank = path.substr (0, path.size() - 2) + " ";

        if (renameat2 (AT_FDCWD, (root + "/" + path).c_str(), AT_FDCWD, (root + "/" + blank).c_str(),
                       RENAME_NOREPLACE) != 0)
            continue;

        for (auto& entry : entries)
        {
            if (entry.path == path)
                entry.path = blank;
            else if (startsWith (entry.path, path + "/"))
                entry.path = blank + entry.path.substr (path.size());
        }
    }
}

void makeReadOnly (const std::string& root, const std::vector<ArchiveEntry>& entries)
{
    for (const auto& entry : entries)
    {
        if (entry.isLink)
            continue;

        const auto path = root + "/" + entry.path;

        if (entry.permissions)
            chmod (path.c_str(), readOnlyMode (*entry.permissions, entry.isFolder));
        else
            takeWriteRights (path);
    }

    takeWriteRights (root);
}

bool removeTree (const std::string& path)
{
    struct stat info;

    if (lstat (path.c_str(), &info) != 0)
        return errno == ENOENT;

    if (! S_ISDIR (info.st_mode))
        return unlink (path.c_str()) == 0;

    chmod (path.c_str(), (info.st_mode & 07777) | S_IRWXU);
    const int folderFd = open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (folderFd < 0)
        return false;

    const bool emptied = removeContents (folderFd);
    close (folderFd);
    return emptied && rmdir (path.c_str()) == 0;
}
} // namespace hdiutil
