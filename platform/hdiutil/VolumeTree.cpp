#include "hdiutil/VolumeTree.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace hdiutil
{
namespace
{
std::vector<std::string> childNames (const std::string& folder)
{
    std::vector<std::string> names;

    if (DIR* dir = opendir (folder.c_str()))
    {
        while (const dirent* entry = readdir (dir))
        {
            const std::string name = entry->d_name;

            if (name != "." && name != "..")
                names.push_back (name);
        }

        closedir (dir);
    }

    return names;
}

/** Calls visit for every entry below folder, parents before their children, never through links. visit
    gets the path and its lstat information and may change the entry's mode before it is descended into. */
void walkBelow (const std::string& folder, const std::function<void (const std::string&, const struct stat&)>& visit)
{
    for (const auto& name : childNames (folder))
    {
        const auto path = folder + "/" + name;
        struct stat info;

        if (lstat (path.c_str(), &info) != 0)
            continue;

        visit (path, info);

        if (S_ISDIR (info.st_mode))
            walkBelow (path, visit);
    }
}

void addOwnerRights (const std::string& path, const struct stat& info)
{
    if (S_ISDIR (info.st_mode) && (info.st_mode & S_IRWXU) != S_IRWXU)
        chmod (path.c_str(), (info.st_mode & 07777) | S_IRWXU);
}

void takeWriteRights (const std::string& path, const struct stat& info)
{
    if (S_ISLNK (info.st_mode))
        return;

    auto mode = info.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH | S_ISUID | S_ISGID);
    mode |= S_IRUSR;

    if (S_ISDIR (info.st_mode))
        mode |= S_IXUSR;

    chmod (path.c_str(), mode);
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

void makeWritable (const std::string& root)
{
    struct stat info;

    if (lstat (root.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return;

    addOwnerRights (root, info);
    walkBelow (root, addOwnerRights);
}

void restoreLinkTargets (const std::string& root, const std::string& extractionFolder)
{
    const auto prefix = extractionFolder + "/";

    walkBelow (root,
               [&] (const std::string& path, const struct stat& info)
               {
                   if (! S_ISLNK (info.st_mode))
                       return;

                   std::string target (static_cast<size_t> (info.st_size) + 4096, '\0');
                   const auto length = readlink (path.c_str(), target.data(), target.size());

                   if (length < 0 || static_cast<size_t> (length) >= target.size())
                       return;

                   target.resize (static_cast<size_t> (length));

                   std::string original;

                   if (target == extractionFolder)
                       original = "/";
                   else if (target.compare (0, prefix.size(), prefix) == 0)
                       original = "/" + target.substr (prefix.size());
                   else
                       return;

                   // Made beside the old link and renamed over it, so the link is never missing.
                   const auto temporary = path + ".relink";

                   if (symlink (original.c_str(), temporary.c_str()) != 0)
                       return;

                   if (std::rename (temporary.c_str(), path.c_str()) != 0)
                       unlink (temporary.c_str());
               });
}

void restoreBlankNames (const std::string& root)
{
    std::vector<std::string> renamed;

    walkBelow (root,
               [&] (const std::string& path, const struct stat&)
               {
                   if (path.size() >= 3 && path.compare (path.size() - 3, 3, "/[]") == 0)
                       renamed.push_back (path);
               });

    // Deepest first, so a renamed folder does not change the paths still to come.
    for (auto it = renamed.rbegin(); it != renamed.rend(); ++it)
    {
        const auto blank = it->substr (0, it->size() - 2) + " ";
        renameat2 (AT_FDCWD, it->c_str(), AT_FDCWD, blank.c_str(), RENAME_NOREPLACE);
    }
}

void makeReadOnly (const std::string& root)
{
    struct stat info;

    if (lstat (root.c_str(), &info) != 0)
        return;

    walkBelow (root, takeWriteRights);
    takeWriteRights (root, info);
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
