#pragma once

#include "install/ProcessRunner.h"

namespace vorlan
{
/** Where an installation puts things and which tools it uses. The program uses forThisProgram(); tests point
    every part at temporary folders and stand-in tools. */
struct InstallEnvironment
{
    ProcessRunner tools;
    juce::File applicationsFolder;
    juce::File scriptFolder;    // holds check.scpt, auto.scpt and listen.scpt
    juce::String volumesPrefix; // how mount points begin in the disk-image tool's output

    /** The real folders, the disk-image tool and the script runner of this system. */
    static InstallEnvironment forThisProgram();
};

} // namespace vorlan
