#pragma once

#include "install/InstallEnvironment.h"

/** Installs one usable download: unpacks a ZIP to reach its disk image, attaches the image, installs the
    applications on the volume and detaches it again. Runs on the calling thread and blocks on the tools.

    Every installation ends with at least one result word: where nothing else was reported, "Install error"
    is, so the panel never waits for ever.
*/
void runInstallation (const InstallJob& job, const InstallEnvironment& environment);

/** Unpacks zipFile into its sibling folder named after it and returns the first disk image at the top level of
    that folder, or a non-existent file when there is none or the unpacking failed. Nothing is written outside
    that folder. */
juce::File unpackDiskImage (const juce::File& zipFile);
