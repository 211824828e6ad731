#include "install/BundleCopy.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace
{
void makeOwnerWritable (const fs::path& path)
{
    std::error_code ignored;
    fs::permissions (path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ignored);
}

bool copyEntry (const fs::path& from, const fs::path& to)
{
    std::error_code error;
    const auto status = fs::symlink_status (from, error);

    if (error)
        return false;

    if (fs::is_symlink (status))
    {
        fs::remove (to, error);
        fs::copy_symlink (from, to, error);
        return ! error;
    }

    if (fs::is_directory (status))
    {
        fs::create_directories (to, error);

        if (error)
            return false;

        makeOwnerWritable (to);

        for (const auto& entry : fs::directory_iterator (from, error))
            if (! copyEntry (entry.path(), to / entry.path().filename()))
                return false;

        return ! error;
    }

    fs::copy_file (from, to, fs::copy_options::overwrite_existing, error);

    if (error)
        return false;

    makeOwnerWritable (to);
    return true;
}
} // namespace

bool copyBundle (const juce::File& source, const juce::File& destination)
{
    if (! source.isDirectory())
        return false;

    // The bundle itself may be reached through a link; its contents are what gets copied.
    std::error_code error;
    const auto from = fs::canonical (fs::path (source.getFullPathName().toStdString()), error);

    return ! error && copyEntry (from, fs::path (destination.getFullPathName().toStdString()));
}
