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

void addEntries (const juce::File& folder, std::set<std::string>& openFolders, juce::Array<juce::File>& listing)
{
    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    children.sort();

    for (const auto& child : children)
    {
        listing.add (child);

        if (! child.isDirectory())
            continue;

        const auto realPath = realPathOf (child);

        if (! openFolders.insert (realPath).second)
            continue;

        addEntries (child, openFolders, listing);
        openFolders.erase (realPath);
    }
}
} // namespace

juce::Array<juce::File> listVolume (const juce::File& mountPoint)
{
    juce::Array<juce::File> listing;
    std::set<std::string> openFolders { realPathOf (mountPoint) };
    addEntries (mountPoint, openFolders, listing);
    return listing;
}
