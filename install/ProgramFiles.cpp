#include "install/ProgramFiles.h"

namespace vorlan
{
ProgramFiles ProgramFiles::forExecutable (const juce::File& executable)
{
    const auto programFolder = executable.getParentDirectory();
    const auto prefix = programFolder.getParentDirectory();
    const auto installedTool = prefix.getChildFile (VORLAN_INSTALL_HELPER_DIR).getChildFile ("vorlan-hdiutil");

    if (installedTool.existsAsFile())
        return { installedTool, prefix.getChildFile (VORLAN_INSTALL_DATA_DIR).getChildFile ("scripts") };

    return { programFolder.getChildFile ("vorlan-hdiutil"), programFolder.getChildFile ("Assets") };
}

ProgramFiles ProgramFiles::forThisProgram()
{
    // The framework's currentExecutableFile joins argv[0] to the working folder, which points nowhere when the
    // program is started by name through PATH, as a desktop launcher does; /proc/self/exe is always right.
    return forExecutable (juce::File::getSpecialLocation (juce::File::hostApplicationPath));
}
} // namespace vorlan
