#include "hdiutil/VolumeTree.h"

#include "hdiutil/ModeChanger.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace hdiutil
{
namespace
{
/** How every folder of a volume is opened: for reading its names, never through a link. */
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.compare (0, prefix.size(), prefix) == 0;
}

bool isHfsPrivatePath (const std::string& path)
{
    const auto top = path.substr (0, path.find ('/'));
    const auto& names = hfsPrivateNames();
    return std::find (names.begin(), names.end(), top) != names.end();
}

/** The listed entries by their path inside the volume (views of the entries' own paths). */
using ListedEntries = std::unordered_map<std::string_view, const ArchiveEntry*>;

struct VolumeWalk
{
    std::string extractionFolder;
    ListedEntries listed;
    bool restoreBlanks = false;
    ModeChanger& modes;
};

/** Gives the folder open at fd its owner's write rights while this lives, when it lacks them. */
class WritableWhileChanged
{
public:
    explicit WritableWhileChanged (int folderFd)
        : fd (folderFd)
    {
        struct stat info;

        if (fstat (fd, &info) == 0 && (info.st_mode & S_IWUSR) == 0)
        {
            mode = info.st_mode & 07777;
            changed = fchmod (fd, mode | S_IWUSR) == 0;
        }
    }

    ~WritableWhileChanged()
    {
        if (changed)
            fchmod (fd, mode);
    }

private:
    int fd;
    bool changed = false;
    mode_t mode = 0;

    WritableWhileChanged (const WritableWhileChanged&) = delete;
    WritableWhileChanged& operator= (const WritableWhileChanged&) = delete;
};

/** Turns a link target that 7-Zip rewrote from "/x" into "<extraction folder>/x" back into "/x"; the link is the
    entry name in the folder open at folderFd. */
void restoreLinkTarget (int folderFd, const std::string& name, const std::string& extractionFolder)
{
    std::string target (PATH_MAX + 1, '\0');
    const auto length = readlinkat (folderFd, name.c_str(), target.data(), target.size());

    if (length < 0 || static_cast<size_t> (length) >= target.size())
        return;

    target.resize (static_cast<size_t> (length));
    const auto prefix = extractionFolder + "/";
    std::string original;

    if (target == extractionFolder)
        original = "/";
    else if (startsWith (target, prefix))
        original = "/" + target.substr (prefix.size());
    else
        return;

    // Made beside the old link under a name of its own and renamed over it, so the link is never missing. The
    // name does not grow with the link's, and one taken by the image is skipped, never replaced.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto temporary = ".vorlan-relink-" + std::to_string (attempt);

        if (symlinkat (original.c_str(), folderFd, temporary.c_str()) != 0)
        {
            if (errno == EEXIST)
                continue;

            return;
        }

        if (renameat (folderFd, temporary.c_str(), folderFd, name.c_str()) != 0)
            unlinkat (folderFd, temporary.c_str(), 0);

        return;
    }
}

/** The names and kinds of the entries of the folder open at folderFd, all read before any is changed; nothing
    when the folder cannot be read. */
std::optional<std::vector<std::pair<std::string, unsigned char>>> childrenOf (int folderFd)
{
    const int listFd = dup (folderFd);
    DIR* dir = listFd >= 0 ? fdopendir (listFd) : nullptr;

    if (dir == nullptr)
    {
        if (listFd >= 0)
            close (listFd);

        return std::nullopt;
    }

    std::vector<std::pair<std::string, unsigned char>> children;

    while (const dirent* entry = readdir (dir))
    {
        const std::string name = entry->d_name;

        if (name != "." && name != "..")
            children.emplace_back (name, entry->d_type);
    }

    closedir (dir);
    return children;
}

/** The kind of an entry as the folder listing gave it, or from lstat when the file system did not say. */
unsigned char kindOf (int folderFd, const std::string& name, unsigned char listedKind)
{
    if (listedKind != DT_UNKNOWN)
        return listedKind;

    struct stat info;

    if (fstatat (folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;

    return S_ISLNK (info.st_mode) ? DT_LNK : S_ISDIR (info.st_mode) ? DT_DIR : DT_REG;
}

/** Finishes everything below the folder open at folderFd. A folder's links and names are restored before its
    mode change is handed over, with its parent's. Each entry is reached from its folder's descriptor, one name at
    a time, so no path is looked up twice and no link is passed through. listedFolder is the folder's path in the
    listing (before blank names are restored). Returns false when a folder could not be read or entered (too many
    open descriptors, say): the volume is then not what it must be. */
bool finishBelow (int folderFd, const std::string& listedFolder, const VolumeWalk& walk, size_t level = 1)
{
    // Deeper than any path 7-Zip can write: not the listed volume, and the stack is no place to find out.
    if (level > deepestExtractableLevel)
    {
        errno = ELOOP;
        return false;
    }

    const auto children = childrenOf (folderFd);

    if (! children)
        return false;

    std::vector<ModeChange> changes;
    changes.reserve (children->size());

    // Made when a name or link is put back, for a folder that 7-Zip left read-only.
    std::optional<WritableWhileChanged> writable;

    for (const auto& [listedName, listedKind] : *children)
    {
        const auto listedPath = listedFolder.empty() ? listedName : listedFolder + "/" + listedName;
        auto name = listedName;
        const auto kind = kindOf (folderFd, name, listedKind);
        const auto isBlank = walk.restoreBlanks && listedName == "[]";

        if ((isBlank || kind == DT_LNK) && ! writable)
            writable.emplace (folderFd);

        if (isBlank && renameat2 (folderFd, name.c_str(), folderFd, " ", RENAME_NOREPLACE) == 0)
            name = " ";

        // The kind comes from the file system, so a link is never followed below, whatever the listing says.
        if (kind == DT_LNK)
        {
            restoreLinkTarget (folderFd, name, walk.extractionFolder);
            continue;
        }

        if (kind == DT_DIR)
        {
            const int childFd = openat (folderFd, name.c_str(), folderFlags);

            if (childFd < 0)
                return false;

            const auto finished = finishBelow (childFd, listedPath, walk, level + 1);
            close (childFd);

            if (! finished)
                return false;
        }

        const auto listed = walk.listed.find (listedPath);
        const auto permissions = listed != walk.listed.end() ? listed->second->permissions : std::nullopt;
        changes.push_back ({ std::move (name), permissions, kind == DT_DIR });
    }

    walk.modes.change (folderFd, std::move (changes));
    return true;
}

/** Opens the folder holding path (names separated by '/') below the folder open at rootFd, a name at a time and
    never through a link, and sets name to the path's last name. -1 when a folder on the way is missing, is a link,
    or is named "", "." or "..". */
int openFolderHolding (int rootFd, std::string_view path, std::string& name)
{
    int fd = fcntl (rootFd, F_DUPFD_CLOEXEC, 0);

    for (size_t start = 0; fd >= 0;)
    {
        const auto slash = path.find ('/', start);

        if (slash == std::string_view::npos)
        {
            name = path.substr (start);
            return fd;
        }

        const std::string part (path.substr (start, slash - start));
        const int child = part.empty() || part == "." || part == ".." ? -1 : openat (fd, part.c_str(), folderFlags);
        close (fd);
        fd = child;
        start = slash + 1;
    }

    return -1;
}

/** Whether the listed entry is below the folder open at rootFd with the mode finishVolume would give it. */
bool hasFinishedMode (int rootFd, const ArchiveEntry& entry)
{
    std::string name;
    const int folderFd = openFolderHolding (rootFd, entry.path, name);

    if (folderFd < 0)
        return false;

    struct stat info;
    const bool finished = fstatat (folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR (info.st_mode) == entry.isFolder && entry.permissions &&
                          (info.st_mode & 07777) == readOnlyMode (*entry.permissions, entry.isFolder);
    close (folderFd);
    return finished;
}

/** Gives the folder at path (never a link in its place) the mode newMode makes of its own. Returns false with errno
    set when it could not. */
template <typename NewMode>
bool changeFolderMode (const std::string& path, NewMode newMode)
{
    const int fd = open (path.c_str(), folderFlags);

    if (fd < 0)
        return false;

    struct stat info;
    const bool changed = fstat (fd, &info) == 0 && fchmod (fd, newMode ((mode_t) (info.st_mode & 07777))) == 0;
    const auto error = errno;
    close (fd);
    errno = error;
    return changed;
}

size_t depthOf (const std::string& path)
{
    return (size_t) std::count (path.begin(), path.end(), '/');
}

/** Removes the files and links of the folder open at folderFd; returns its folders' names, or nothing when the
    folder cannot be read. */
std::optional<std::vector<std::string>> removeFilesOf (int folderFd, bool& removedAll)
{
    const auto children = childrenOf (folderFd);

    if (! children)
        return std::nullopt;

    std::vector<std::string> folders;

    for (const auto& [name, listedKind] : *children)
    {
        const auto kind = kindOf (folderFd, name, listedKind);

        if (kind == DT_DIR)
            folders.push_back (name);
        else if (kind != DT_UNKNOWN && unlinkat (folderFd, name.c_str(), 0) != 0)
            removedAll = false;
    }

    return folders;
}

/** Opens the folder name in the folder open at parentFd (or a path, with AT_FDCWD) for emptying, never through a
    link, and gives it back its owner's rights through the descriptor. Only a folder its owner may not read is
    changed by name first. Returns -1 when it cannot be opened. */
int openForRemoval (int parentFd, const char* name)
{
    int fd = openat (parentFd, name, folderFlags);

    if (fd < 0 && errno == EACCES && fchmodat (parentFd, name, S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
        fd = openat (parentFd, name, folderFlags);

    struct stat info;

    if (fd >= 0 && fstat (fd, &info) == 0)
        fchmod (fd, (info.st_mode & 07777) | S_IRWXU);

    return fd;
}

/** Which folder a descriptor holds. */
std::optional<std::pair<dev_t, ino_t>> identityOf (int fd)
{
    struct stat info;

    if (fstat (fd, &info) != 0)
        return std::nullopt;

    return std::pair { info.st_dev, info.st_ino };
}

/** Empties the folder open at folderFd, working through descriptors so that a link is never followed. It holds
    one folder open at a time whatever the depth, going down by name and back up through "..", with the folders
    still to empty kept by name for each level on the way. Going up, ".." must be the folder it came down from:
    one that was moved away meanwhile stops the removal rather than lead it elsewhere. */
bool removeContents (int folderFd)
{
    bool removedAll = true;
    int fd = dup (folderFd);
    auto top = fd >= 0 ? removeFilesOf (fd, removedAll) : std::nullopt;
    const auto topIdentity = fd >= 0 ? identityOf (fd) : std::nullopt;

    if (! top || ! topIdentity)
    {
        if (fd >= 0)
            close (fd);

        return false;
    }

    std::vector<std::vector<std::string>> toEmpty { std::move (*top) };
    std::vector<std::pair<dev_t, ino_t>> identities { *topIdentity }; // of the folder held at each level
    std::vector<std::string> way; // the folder entered at each level below the first

    while (! toEmpty.empty())
    {
        if (! toEmpty.back().empty())
        {
            const auto name = std::move (toEmpty.back().back());
            toEmpty.back().pop_back();
            const int child = openForRemoval (fd, name.c_str());
            auto folders = child >= 0 ? removeFilesOf (child, removedAll) : std::nullopt;
            const auto identity = child >= 0 ? identityOf (child) : std::nullopt;

            if (! folders || ! identity)
            {
                if (child >= 0)
                    close (child);

                removedAll = false;
                continue;
            }

            close (fd);
            fd = child;
            way.push_back (name);
            identities.push_back (*identity);
            toEmpty.push_back (std::move (*folders));
            continue;
        }

        // Every folder of this level is empty: back up and remove the folder itself.
        toEmpty.pop_back();
        identities.pop_back();

        if (way.empty())
            break;

        const int parent = openat (fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close (fd);
        fd = parent;

        if (fd < 0 || identityOf (fd) != identities.back())
        {
            if (fd >= 0)
                close (fd);

            return false;
        }

        if (unlinkat (fd, way.back().c_str(), AT_REMOVEDIR) != 0)
            removedAll = false;

        way.pop_back();
    }

    close (fd);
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

bool finishVolume (const std::string& root, const std::string& extractionFolder,
                   const std::vector<ArchiveEntry>& entries, bool restoreBlankNames)
{
    const int rootFd = open (root.c_str(), folderFlags);

    if (rootFd < 0)
        return false;

    ModeChanger modes;
    VolumeWalk walk { extractionFolder, {}, restoreBlankNames, modes };
    walk.listed.reserve (entries.size());

    for (const auto& entry : entries)
        walk.listed.emplace (entry.path, &entry);

    const auto finished = finishBelow (rootFd, {}, walk);
    const auto walkError = errno; // the reason a walk failed, whatever the changes still waiting do to errno
    modes.finish();
    close (rootFd);
    errno = walkError;
    return finished;
}

bool extractionGivesFinishedMode (const ArchiveEntry& entry)
{
    if (entry.isLink)
        return true;

    const mode_t ownerRights = entry.isFolder ? S_IRUSR | S_IXUSR : S_IRUSR;
    return entry.permissions && ! entry.hasSpecialBits && (*entry.permissions & ownerRights) == ownerRights;
}

bool extractionMadeReadOnly (const std::string& root, const std::vector<ArchiveEntry>& entries)
{
    const auto firstWritable = [&entries] (bool folder)
    {
        return std::find_if (entries.begin(), entries.end(),
                             [folder] (const ArchiveEntry& entry)
                             {
                                 return ! entry.isLink && entry.isFolder == folder && entry.permissions &&
                                        (*entry.permissions & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
                             });
    };

    const int rootFd = open (root.c_str(), folderFlags);

    if (rootFd < 0)
        return false;

    bool madeReadOnly = true;

    for (const bool folder : { false, true })
    {
        if (const auto sample = firstWritable (folder); sample != entries.end())
            madeReadOnly = madeReadOnly && hasFinishedMode (rootFd, *sample);
    }

    close (rootFd);
    return madeReadOnly;
}

bool restoreLinksAndNames (const std::string& root, const std::string& extractionFolder,
                           const std::vector<ArchiveEntry>& entries, bool restoreBlankNames)
{
    const int rootFd = open (root.c_str(), folderFlags);

    if (rootFd < 0)
        return false;

    const auto isBlankName = [] (const std::string& path)
    { return path == "[]" || (path.size() > 3 && path.compare (path.size() - 3, 3, "/[]") == 0); };

    std::vector<const ArchiveEntry*> toRestore;

    for (const auto& entry : entries)
    {
        if (entry.isLink || (restoreBlankNames && isBlankName (entry.path)))
            toRestore.push_back (&entry);
    }

    // Deepest first: renaming a folder changes the paths below it.
    std::stable_sort (toRestore.begin(), toRestore.end(),
                      [] (const ArchiveEntry* a, const ArchiveEntry* b)
                      { return depthOf (a->path) > depthOf (b->path); });

    // A name 7-Zip writes otherwise than it lists (a line break in it, say) is not where the listing says: then
    // the walk must find it, before anything is changed here.
    const auto isPresent = [rootFd] (const ArchiveEntry* entry)
    {
        std::string name;
        const int folderFd = openFolderHolding (rootFd, entry->path, name);
        struct stat info;
        const bool present = folderFd >= 0 && fstatat (folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;

        if (folderFd >= 0)
            close (folderFd);

        return present;
    };

    if (! std::all_of (toRestore.begin(), toRestore.end(), isPresent))
    {
        close (rootFd);
        return false;
    }

    for (const auto* entry : toRestore)
    {
        std::string name;
        const int folderFd = openFolderHolding (rootFd, entry->path, name);

        if (folderFd < 0)
            continue;

        {
            const WritableWhileChanged writable (folderFd);
            struct stat info;

            // The kind comes from the file system, so a link is never followed, whatever the listing says. 7-Zip
            // writes a link it will not make (one to "/") as an empty file, which gets the link's mode, as in the
            // walk.
            if (entry->isLink && fstatat (folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            {
                if (S_ISLNK (info.st_mode))
                    restoreLinkTarget (folderFd, name, extractionFolder);
                else if (entry->permissions)
                    fchmodat (folderFd, name.c_str(), readOnlyMode (*entry->permissions, S_ISDIR (info.st_mode)), 0);
            }

            if (restoreBlankNames && name == "[]")
                renameat2 (folderFd, name.c_str(), folderFd, " ", RENAME_NOREPLACE);
        }

        close (folderFd);
    }

    close (rootFd);
    return true;
}

bool giveOwnerWriteRights (const std::string& folder)
{
    return changeFolderMode (folder, [] (mode_t mode) { return (mode_t) (mode | S_IWUSR); });
}

bool sealVolumeRoot (const std::string& root, std::optional<mode_t> permissions)
{
    return changeFolderMode (root,
                             [permissions] (mode_t mode) { return readOnlyMode (permissions.value_or (mode), true); });
}

bool removeTree (const std::string& path)
{
    struct stat info;

    if (lstat (path.c_str(), &info) != 0)
        return errno == ENOENT;

    if (! S_ISDIR (info.st_mode))
        return unlink (path.c_str()) == 0;

    const int folderFd = openForRemoval (AT_FDCWD, path.c_str());

    if (folderFd < 0)
        return false;

    const bool emptied = removeContents (folderFd);
    close (folderFd);
    return emptied && rmdir (path.c_str()) == 0;
}
} // namespace hdiutil
