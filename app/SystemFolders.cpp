/*
 * Chooses the program's folders per platform: fixed system locations on macOS, and on Linux paths
 * under the user's XDG cache folder or home folder. Only the Linux temporaryFolder creates
 * anything. The log file and picture folder derive from the maker's cache folder on both
 * platforms.
 */
#include "app/SystemFolders.h"

#if JUCE_LINUX
#include <sys/stat.h>

namespace vorlan
{
#endif

namespace SystemFolders
{
#if JUCE_MAC

juce::File makerCacheFolder()
{
    return juce::File ("/Library/Caches/Orvessa/");
}
juce::File temporaryFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}
juce::File applicationsFolder()
{
    return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory);
}
juce::File volumesFolder()
{
    return juce::File ("/Volumes");
}

#else

namespace
{
// XDG base directories must be absolute; anything else is ignored, as the XDG rules say.
juce::File userCacheHome()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});

    // An empty or relative value, such as "cache", falls back to ".cache" in the home folder.
    if (juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
}

juce::String executableName()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
}

// Owner-only, because the folder receives downloads that are later installed.
void makePrivateFolder (const juce::File& folder)
{
    // mkdir makes only the last folder, so its parent is created first. chmod then narrows a
    // folder that already existed with wider rights.
    folder.getParentDirectory().createDirectory();
    ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
}
} // namespace

juce::File makerCacheFolder()
{
    return userCacheHome().getChildFile ("Orvessa");
}

juce::File temporaryFolder()
{
    auto folder = userCacheHome().getChildFile (executableName());
    makePrivateFolder (folder);
    return folder;
}

juce::File applicationsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Applications");
}

juce::File volumesFolder()
{
    // It sits inside the temporary folder's path but is not created here.
    return userCacheHome().getChildFile (executableName()).getChildFile ("Volumes");
}

#endif

juce::File logFile()
{
    return makerCacheFolder().getChildFile ("Vorlan").getChildFile ("runtimeLog.txt");
}

juce::File pictureFolder()
{
    return makerCacheFolder().getChildFile ("Merrowby");
}
} // namespace SystemFolders
} // namespace vorlan
