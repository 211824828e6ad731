#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** The files that travel with the program on Linux: the disk-image tool's stand-in and the three scripts.

    In the build folder they lie beside the executable (vorlan-hdiutil, Assets/). Installed, the executable is
    <prefix>/bin/vorlan, the stand-in is in <prefix>/lib/vorlan and the scripts in <prefix>/share/vorlan/scripts;
    they are found from the executable's own location, so any prefix (or an unpacked package) works.
*/
struct ProgramFiles
{
    juce::File diskImageTool;
    juce::File scriptFolder; // holds check.scpt, auto.scpt and listen.scpt

    /** The files for the executable at this path: the installed places when the stand-in is there, else beside it. */
    static ProgramFiles forExecutable (const juce::File& executable);

    /** The files of the running program. */
    static ProgramFiles forThisProgram();
};
} // namespace vorlan
