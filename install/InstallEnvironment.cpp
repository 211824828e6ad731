/*
 * Gathers where this system installs, which folder holds the scripts and how volume paths begin.
 * On macOS the scripts come from the application bundle and the tools are left as constructed;
 * elsewhere the scripts and the disk-image tool come from the program's own files.
 */
#include "install/InstallEnvironment.h"

#include "app/SystemFolders.h"
#include "install/ProgramFiles.h"

namespace vorlan
{
InstallEnvironment InstallEnvironment::forThisProgram()
{
    InstallEnvironment environment;
    environment.applicationsFolder = SystemFolders::applicationsFolder();
    // The trailing "/" lets a mount point be matched as this prefix followed by one name.
    environment.volumesPrefix = SystemFolders::volumesFolder().getFullPathName() + "/";

#if JUCE_MAC
    environment.scriptFolder =
        juce::File::getSpecialLocation (juce::File::currentApplicationFile).getChildFile ("Contents/Resources/Assets");
#else
    // The disk-image stand-in and the shell versions of the scripts travel with the executable.
    const auto programFiles = ProgramFiles::forThisProgram();
    environment.scriptFolder = programFiles.scriptFolder;

    const auto volumes = SystemFolders::volumesFolder();
    // Created first, since the disk-image tool is handed this folder as its volumes folder.
    volumes.createDirectory();

    // "hdiutil" runs the bundled disk-image tool aimed at that folder; "osascript" runs /bin/sh.
    environment.tools = ProcessRunner ({
        { "hdiutil", { programFiles.diskImageTool.getFullPathName(), "--volumes", volumes.getFullPathName() } },
        { "osascript", { "/bin/sh" } },
    });
#endif

    return environment;
}
} // namespace vorlan
