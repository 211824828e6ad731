#include "install/BundleCopy.h"

#include "catalogue/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
/** The source's permission bits without set-id bits, plus what the owner needs to replace the copy later. */
mode_t modeOfCopy (const fs::file_status& source, fs::perms ownerNeeds)
{
    return (mode_t) ((source.permissions() & fs::perms::all) | ownerNeeds);
}

bool copyFileContent (const fs::path& from, const fs::path& to, mode_t mode)
{
    const FileDescriptor in (::open (from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));

    // O_EXCL: whatever was at the destination has been removed, so this creates a new file and follows nothing.
    const FileDescriptor out (::open (to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));

    if (! in.isOpen() || ! out.isOpen())
        return false;

    char buffer[65536];

    for (;;)
    {
        const auto got = ::read (in.get(), buffer, sizeof (buffer));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return false;

        if (got == 0)
            return true;

        if (! writeAll (out.get(), buffer, (size_t) got))
            return false;
    }
}

bool copyEntry (const fs::path& from, const fs::path& to)
{
    std::error_code error;
    const auto source = fs::symlink_status (from, error);

    if (error)
        return false;

    // A link in the destination may lead anywhere: it is replaced, never written through. A real folder is
    // merged into; a folder where a file belongs, or a file where a folder belongs, fails the copy.
    const auto existing = fs::symlink_status (to, error);
    const auto mergeFolders = fs::is_directory (existing) && fs::is_directory (source);
    const auto replace = fs::is_symlink (existing) ||
                         (fs::exists (existing) && ! fs::is_directory (existing) && ! fs::is_directory (source));

    if (fs::exists (existing) && ! mergeFolders && ! replace)
        return false;

    if (replace && ! fs::remove (to, error))
        return false;

    if (fs::is_symlink (source))
    {
        fs::copy_symlink (from, to, error);
        return ! error;
    }

    if (fs::is_directory (source))
    {
        if (! mergeFolders && ::mkdir (to.c_str(), modeOfCopy (source, fs::perms::owner_all)) != 0)
            return false;

        for (const auto& entry : fs::directory_iterator (from, error))
            if (! copyEntry (entry.path(), to / entry.path().filename()))
                return false;

        return ! error;
    }

    // Devices, pipes and sockets are no part of an application; reading a pipe would wait for ever.
    if (! fs::is_regular_file (source))
        return true;

    return copyFileContent (from, to, modeOfCopy (source, fs::perms::owner_read | fs::perms::owner_write));
}

bool isWithin (const fs::path& path, const fs::path& folder)
{
    const auto [end, _] = std::mismatch (folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}
} // namespace

bool copyBundle (const juce::File& source, const juce::File& destination)
{
    if (! source.isDirectory())
        return false;

    // The bundle itself may be reached through a link; its contents are what gets copied.
    std::error_code error;
    const auto from = fs::canonical (fs::path (source.getFullPathName().toStdString()), error);
    const fs::path to (destination.getFullPathName().toStdString());

    if (error)
        return false;

    fs::create_directories (to.parent_path(), error);
    const auto realTo = fs::canonical (to.parent_path(), error) / to.filename();

    return ! error && ! isWithin (realTo, from) && copyEntry (from, to);
}
