#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** The folders the program writes to.

    On macOS these are the system locations the program was designed for. On Linux everything lives in the
    user's own folders, so that a normal user gets a working program and nothing goes through a shared,
    world-writable folder under a predictable name.
*/
namespace SystemFolders
{
/** The maker's cache folder, parent of the log folder and the picture folder. */
juce::File makerCacheFolder();

/** The run-time log file: "runtimeLog.txt" in the log folder "Vorlan" of the maker's cache folder. */
juce::File logFile();

/** Where device pictures are kept between runs. */
juce::File pictureFolder();

/** The program's temporary folder (catalogue, download folders). On Linux it is created, private to the user,
    when it is missing. */
juce::File temporaryFolder();

/** Where applications are installed. */
juce::File applicationsFolder();

/** Where disk images are attached. */
juce::File volumesFolder();
} // namespace SystemFolders
} // namespace vorlan
