#pragma once

#include "install/InstallEnvironment.h"
#include "install/InstallJob.h"
#include "install/WorkerThreads.h"

namespace vorlan
{
/** Installs one usable download: unpacks a ZIP to reach its disk image, attaches the image, installs the
    applications on the volume and detaches it again. Runs on the calling thread and blocks on the tools.

    Every installation ends with at least one result word: where nothing else was reported, "Install error"
    is, so the panel never waits for ever. Once cancelled (the program is quitting) it attaches nothing more and
    installs nothing more; a volume it attached is detached.
*/
void runInstallation (const InstallJob& job, const InstallEnvironment& environment,
                      const std::atomic<bool>& cancelled = std::atomic<bool> { false });

/** Runs the installation of job on a thread of its own among threads (quitting waits for those), in the
    environment that makeEnvironment gives on that thread. When no thread can be started, logs it, reports
    "Install error" and returns false. */
bool startInstallation (InstallJob job, WorkerThreads& threads = WorkerThreads::forInstallations(),
                        std::function<InstallEnvironment()> makeEnvironment = InstallEnvironment::forThisProgram);

/** Unpacks zipFile into its sibling folder named after it and returns the first disk image at the top level of
    that folder, or a non-existent file when there is none or the unpacking failed. Nothing is written outside
    that folder. */
juce::File unpackDiskImage (const juce::File& zipFile);
} // namespace vorlan
