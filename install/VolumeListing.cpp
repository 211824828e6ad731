#include "install/VolumeListing.h"

#include <filesystem>
#include <optional>
#include <set>

namespace vorlan
{
namespace
{
std::optional<std::string> realPathOf (const juce::File& entry)
{
    std::error_code error;
    const auto path = std::filesystem::canonical (entry.getFullPathName().toStdString(), error);
    return error ? std::nullopt : std::optional<std::string> (path.string());
}

class VolumeWalker
{
public:
    explicit VolumeWalker (const juce::File& mountPoint)
        : volumeRoot (realPathOf (mountPoint).value_or (mountPoint.getFullPathName().toStdString()))
    {
        visitedFolders.insert (volumeRoot);
    }

    void addEntries (const juce::File& folder, juce::Array<juce::File>& listing)
    {
        auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        children.sort();

        for (const auto& child : children)
        {
            const auto realPath = realPathOf (child);

            if (! realPath || ! isOnVolume (*realPath))
                continue;

            if (! child.isDirectory())
            {
                listing.add (child);
                continue;
            }

            // Once per real folder: this ends cycles, and links that only fan out (two links to the next folder,
            // level after level) would otherwise double the listing with every level.
            if (! visitedFolders.insert (*realPath).second)
                continue;

            listing.add (child);
            addEntries (child, listing);
        }
    }

private:
    bool isOnVolume (const std::string& realPath) const
    {
        return realPath.compare (0, volumeRoot.size() + 1, volumeRoot + "/") == 0;
    }

    const std::string volumeRoot;
    std::set<std::string> visitedFolders;
};
} // namespace

juce::Array<juce::File> listVolume (const juce::File& mountPoint)
{
    juce::Array<juce::File> listing;
    VolumeWalker (mountPoint).addEntries (mountPoint, listing);
    return listing;
}
} // namespace vorlan
