#include "install/VolumeListing.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace vorlan
{
namespace
{
std::optional<std::string> realPathOf (const std::string& path)
{
    const std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (path.c_str(), nullptr), &std::free);
    return resolved != nullptr ? std::optional<std::string> (resolved.get()) : std::nullopt;
}

struct Child
{
    std::string name;
    unsigned char kind; // as the folder listing gave it: DT_DIR, DT_LNK, DT_UNKNOWN, ...
};

/** The folder's entries, sorted by name. */
std::vector<Child> childrenOf (const std::string& folder)
{
    std::vector<Child> children;
    const std::unique_ptr<DIR, int (*) (DIR*)> dir (::opendir (folder.c_str()), ::closedir);

    if (dir == nullptr)
        return children;

    while (const auto* entry = ::readdir (dir.get()))
    {
        const std::string name (entry->d_name);

        if (name != "." && name != "..")
            children.push_back ({ name, entry->d_type });
    }

    std::sort (children.begin(), children.end(), [] (const Child& a, const Child& b) { return a.name < b.name; });
    return children;
}

class VolumeWalker
{
public:
    explicit VolumeWalker (const std::string& mountPoint)
        : mountPath (mountPoint)
        , volumeRoot (realPathOf (mountPoint).value_or (mountPoint))
    {
        visitedFolders.insert (volumeRoot);
    }

    juce::Array<juce::File> list()
    {
        juce::Array<juce::File> listing;
        addEntries (mountPath, volumeRoot, listing);
        return listing;
    }

private:
    /** Lists what lies below folder, whose real path is realFolder. Only links need resolving: any other entry's
        real path is its folder's real path and its name, which spares a bundle of thousands of files as many
        path resolutions. */
    void addEntries (const std::string& folder, const std::string& realFolder, juce::Array<juce::File>& listing)
    {
        for (const auto& child : childrenOf (folder))
        {
            const auto path = folder + "/" + child.name;
            auto kind = child.kind;
            struct stat info
            {
            };

            if (kind == DT_UNKNOWN)
            {
                // What cannot be looked at cannot be placed on the volume either.
                if (::lstat (path.c_str(), &info) != 0)
                    continue;

                kind = S_ISLNK (info.st_mode) ? DT_LNK : S_ISDIR (info.st_mode) ? DT_DIR : DT_REG;
            }

            const auto realPath = kind == DT_LNK ? realPathOf (path) : std::optional (realFolder + "/" + child.name);

            if (! realPath || ! isOnVolume (*realPath))
                continue;

            const auto isFolder =
                kind == DT_LNK ? ::stat (realPath->c_str(), &info) == 0 && S_ISDIR (info.st_mode) : kind == DT_DIR;

            if (! isFolder)
            {
                listing.add (juce::File (path));
                continue;
            }

            // Once per real folder: this ends cycles, and links that only fan out (two links to the next folder,
            // level after level) would otherwise double the listing with every level.
            if (! visitedFolders.insert (*realPath).second)
                continue;

            listing.add (juce::File (path));
            addEntries (path, *realPath, listing);
        }
    }

    bool isOnVolume (const std::string& realPath) const
    {
        return realPath.compare (0, volumeRoot.size() + 1, volumeRoot + "/") == 0;
    }

    const std::string mountPath, volumeRoot;
    std::set<std::string> visitedFolders;
};
} // namespace

juce::Array<juce::File> listVolume (const juce::File& mountPoint)
{
    return VolumeWalker (mountPoint.getFullPathName().toStdString()).list();
}
} // namespace vorlan
