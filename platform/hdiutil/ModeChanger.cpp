/*
 * Applies read-only modes to a volume's entries, either on the caller's thread or on one worker
 * thread. change duplicates the folder's descriptor and queues it under the mutex. The worker
 * takes folders until finish sets finished and the queue is empty. finish also drains the queue
 * itself before joining, and each queued descriptor is closed once its changes are made.
 */
#include "hdiutil/ModeChanger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace hdiutil
{
namespace
{
/** Takes the write rights of the entry name in the folder open at folderFd, unless it is a link. */
void takeWriteRights (int folderFd, const char* name)
{
    struct stat info;

    // AT_SYMLINK_NOFOLLOW together with the link check keeps the change off whatever a link points
    // to.
    if (fstatat (folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && ! S_ISLNK (info.st_mode))
        fchmodat (folderFd, name, readOnlyMode (info.st_mode, S_ISDIR (info.st_mode)), 0);
}

void changeModes (int folderFd, const std::vector<ModeChange>& changes)
{
    for (const auto& change : changes)
    {
        if (change.listedPermissions)
            fchmodat (folderFd, change.name.c_str(), readOnlyMode (*change.listedPermissions, change.isFolder), 0);
        else
            takeWriteRights (folderFd, change.name.c_str());
    }
}
} // namespace

mode_t readOnlyMode (mode_t permissions, bool isFolder)
{
    // Example: 04755 becomes 0555, and 0200 becomes 0400 for a file but 0500 for a folder.
    auto mode = (permissions & 0777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) | S_IRUSR;
    return isFolder ? mode | S_IXUSR : mode;
}

ModeChanger::ModeChanger()
{
    try
    {
        worker = std::thread ([this] { work(); });
    }
    catch (const std::system_error&)
    {
        // No thread: every change is made by the caller.
    }
}

ModeChanger::~ModeChanger()
{
    finish();
}

void ModeChanger::change (int folderFd, std::vector<ModeChange> changes)
{
    if (worker.joinable())
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! finished && handedOver.size() < handedOverFolderLimit)
        {
            // The queue holds its own duplicate, so queued work does not rely on folderFd staying
            // open after this returns. CLOEXEC keeps it out of child processes, and a failed
            // duplicate falls through to the caller's thread.
            if (const int ownFd = fcntl (folderFd, F_DUPFD_CLOEXEC, 0); ownFd >= 0)
            {
                handedOver.push_back ({ ownFd, std::move (changes) });
                wake.notify_one();
                return;
            }
        }
    }

    changeModes (folderFd, changes);
}

void ModeChanger::finish()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        finished = true;
    }

    wake.notify_all();

    // next(false) never blocks, so this thread takes queued folders alongside the worker until
    // none are left.
    while (auto folder = next (false))
        changeAndClose (*folder);

    if (worker.joinable())
        worker.join();
}

std::optional<ModeChanger::Folder> ModeChanger::next (bool waitForMore)
{
    std::unique_lock<std::mutex> lock (mutex);

    if (waitForMore)
        wake.wait (lock, [this] { return finished || ! handedOver.empty(); });

    if (handedOver.empty())
        return std::nullopt;

    auto folder = std::move (handedOver.front());
    handedOver.pop_front();
    return folder;
}

void ModeChanger::work()
{
    while (auto folder = next (true))
        changeAndClose (*folder);
}

void ModeChanger::changeAndClose (Folder& folder)
{
    changeModes (folder.fd, folder.changes);
    close (folder.fd);
}
} // namespace hdiutil
