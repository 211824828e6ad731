#include "install/InstallEnvironment.h"

#include "app/SystemFolders.h"

InstallEnvironment InstallEnvironment::forThisProgram()
{
    InstallEnvironment environment;
    environment.applicationsFolder = SystemFolders::applicationsFolder();
    environment.volumesPrefix = SystemFolders::volumesFolder().getFullPathName() + "/";

#if JUCE_MAC
    environment.scriptFolder =
        juce::File::getSpecialLocation (juce::File::currentApplicationFile).getChildFile ("Contents/Resources/Assets");
#else
    // The disk-image stand-in and the shell versions of the scripts are installed beside the executable.
    const auto programFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    environment.scriptFolder = programFolder.getChildFile ("Assets");

    const auto volumes = SystemFolders::volumesFolder();
    volumes.createDirectory();

    environment.tools = ProcessRunner ({
        { "hdiutil",
          { programFolder.getChildFile ("vorlan-hdiutil").getFullPathName(), "--volumes", volumes.getFullPathName() } },
        { "osascript", { "/bin/sh" } },
    });
#endif

    return environment;
}
