#include "install/BundleCopy.h"

#include "catalogue/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace vorlan
{
namespace fs = std::filesystem;

namespace
{
/** The source's permission bits without set-id bits, plus what the owner needs to replace the copy later. */
mode_t modeOfCopy (const fs::file_status& source, fs::perms ownerNeeds)
{
    return (mode_t) ((source.permissions() & fs::perms::all) | ownerNeeds);
}

/** Copies the rest of in into out without passing the bytes through this process. Nothing, with nothing
    written, when the file systems cannot do that, so the caller falls back to reading and writing. */
std::optional<bool> copyInKernel (int in, int out)
{
    for (bool first = true;; first = false)
    {
        const auto copied = ::copy_file_range (in, nullptr, out, nullptr, (size_t) 1 << 30, 0);

        if (copied < 0 && errno == EINTR)
            continue;

        if (copied < 0)
        {
            if (first && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
                return std::nullopt;

            return false;
        }

        if (copied == 0)
            return true;
    }
}

bool copyThroughBuffer (int in, int out)
{
    char buffer[65536];

    for (;;)
    {
        const auto got = ::read (in, buffer, sizeof (buffer));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return false;

        if (got == 0)
            return true;

        if (! writeAll (out, buffer, (size_t) got))
            return false;
    }
}

bool copyFileContent (const fs::path& from, const fs::path& to, mode_t mode)
{
    const FileDescriptor in (::open (from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));

    // O_EXCL: whatever was at the destination has been removed, so this creates a new file and follows nothing.
    const FileDescriptor out (::open (to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));

    if (! in.isOpen() || ! out.isOpen())
        return false;

    if (const auto copied = copyInKernel (in.get(), out.get()))
        return *copied;

    return copyThroughBuffer (in.get(), out.get());
}

bool isWithin (const fs::path& path, const fs::path& folder)
{
    const auto [end, _] = std::mismatch (folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

/** True when the link at path leads somewhere inside root: relative, not climbing out of it as written, and not
    once the links on its way are followed either (a ".." after a link to the bundle's top climbs out of it). */
bool linkStaysWithin (const fs::path& path, const fs::path& root)
{
    std::error_code error;
    const auto target = fs::read_symlink (path, error);

    if (error || ! target.is_relative() || ! isWithin ((path.parent_path() / target).lexically_normal(), root))
        return false;

    const auto resolved = fs::weakly_canonical (path.parent_path() / target, error);
    return ! error && isWithin (resolved, root);
}

bool copyEntry (const fs::path& from, const fs::path& to, const fs::path& root)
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
        // A link that leads out of the bundle would make the installed copy reach, and its scripts run,
        // whatever lies there: it is left out.
        if (! linkStaysWithin (from, root))
            return true;

        fs::copy_symlink (from, to, error);
        return ! error;
    }

    if (fs::is_directory (source))
    {
        if (! mergeFolders && ::mkdir (to.c_str(), modeOfCopy (source, fs::perms::owner_all)) != 0)
            return false;

        for (const auto& entry : fs::directory_iterator (from, error))
            if (! copyEntry (entry.path(), to / entry.path().filename(), root))
                return false;

        return ! error;
    }

    // Devices, pipes and sockets are no part of an application; reading a pipe would wait for ever.
    if (! fs::is_regular_file (source))
        return true;

    return copyFileContent (from, to, modeOfCopy (source, fs::perms::owner_read | fs::perms::owner_write));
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

    return ! error && ! isWithin (realTo, from) && copyEntry (from, to, from);
}
} // namespace vorlan
