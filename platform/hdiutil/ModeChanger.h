#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace hdiutil
{
/** How many folders' mode changes may wait for the second thread at once; each holds a descriptor of its own, and
    so does the one it is changing. */
constexpr size_t handedOverFolderLimit = 16;

/** The mode that leaves an entry readable but not writable, from its permission bits: no write, set-id or sticky
    bits; the owner keeps read rights, and search rights on a folder. */
mode_t readOnlyMode (mode_t permissions, bool isFolder);

/** The read-only mode one entry of a folder gets: from the permissions the listing gives it, or, when the listing
    tells none, from the entry's own. Never made for a link. */
struct ModeChange
{
    std::string name;
    std::optional<mode_t> listedPermissions;
    bool isFolder = false;
};

/** Makes the mode changes of a volume's folders, sharing them with a second thread: they are one system call per
    entry and most of the time it takes to finish a volume. A folder's changes are handed over once the caller is
    done with the folder's own names and links; none is made through a link. Past handedOverFolderLimit folders
    waiting, when no descriptor is left, or when no thread could be started, the caller's thread makes them. */
class ModeChanger
{
public:
    ModeChanger();
    ~ModeChanger();

    /** Changes the modes of entries of the folder open at folderFd, now or on the other thread. */
    void change (int folderFd, std::vector<ModeChange> changes);

    /** Returns once every change handed over is made, helping the other thread with them. */
    void finish();

private:
    struct Folder
    {
        int fd;
        std::vector<ModeChange> changes;
    };

    std::optional<Folder> next (bool waitForMore);
    void work();
    static void changeAndClose (Folder& folder);

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Folder> handedOver;
    bool finished = false;
    std::thread worker; // last, so that it starts once the rest is there

    ModeChanger (const ModeChanger&) = delete;
    ModeChanger& operator= (const ModeChanger&) = delete;
};
} // namespace hdiutil
