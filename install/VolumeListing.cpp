#include "install/VolumeListing.h"

#include <filesystem>
#include <set>

namespace
{
std::string realPathOf (const juce::File& folder)
{
    std::error_code error;
    const auto path = std::filesystem::canonical (folder.getFullPathName().toStdString(), error);
    return error ? folder.getFullPathName().toStdString() : path.string();
}

class VolumeWalker
{
public:
    explicit VolumeWalker (const juce::File& mountPoint)
        : volumeRoot (realPathOf (mountPoint))
    {
        openFolders.insert (volumeRoot);
    }

    void addEntries (const juce::File& folder, juce::Array<juce::File>& listing)
    {
        auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        children.sort();

        for (const auto& child : children)
        {
            listing.add (child);

            if (! child.isDirectory())
                continue;

            const auto realPath = realPathOf (child);

            // A link back into a folder being walked would never end. A link off the volume, such as the usual
            // shortcut to the Applications folder, leads to the user's own applications, not the package's.
            if (! isOnVolume (realPath) || ! openFolders.insert (realPath).second)
                continue;

            addEntries (child, listing);
            openFolders.erase (realPath);
        }
    }

private:
    bool isOnVolume (const std::string& realPath) const
    {
        return realPath.compare (0, volumeRoot.size() + 1, volumeRoot + "/") == 0;
    }

    const std::string volumeRoot;
    std::set<std::string> openFolders;
};
} // namespace

juce::Array<juce::File> listVolume (const juce::File& mountPoint)
{
    juce::Array<juce::File> listing;
    VolumeWalker (mountPoint).addEntries (mountPoint, listing);
    return listing;
}
