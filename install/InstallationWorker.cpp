#include "install/InstallationWorker.h"

#include "install/ApplicationInstaller.h"
#include "install/MountPoint.h"
#include "install/PlainName.h"
#include "install/VolumeListing.h"
#include "install/ZipUnpacking.h"

namespace vorlan
{
namespace
{
juce::String attach (const juce::File& diskImage, const InstallEnvironment& environment)
{
    const auto output =
        environment.tools.run ({ "hdiutil", "attach", diskImage.getFullPathName(), "-nobrowse", "-plist" });
    return output ? mountPointFromPlist (*output, environment.volumesPrefix) : juce::String();
}

/** Detaches mountPoint and says so only when the tool succeeded and the volume is gone. */
void detach (const juce::String& mountPoint, const InstallEnvironment& environment)
{
    const auto outcome = environment.tools.runToEnd ({ "hdiutil", "detach", mountPoint, "-force" });

    // A tool killed by a signal can look like a clean exit, so the volume's folder must be gone too.
    if (outcome && outcome->exitCode == 0 && ! juce::File (mountPoint).exists())
        juce::Logger::writeToLog ("<handleDownloadResult> Unmounted successfully");
    else
        juce::Logger::writeToLog ("<handleDownloadResult> Failed to unmount");
}

void logAttachFailure (const juce::File& diskImage, const InstallEnvironment& environment)
{
    juce::Logger::writeToLog ("<handleDownloadResult> Failed to mount DMG");

    const auto details = environment.tools.run ({ "hdiutil", "attach", diskImage.getFullPathName() });

    if (! details)
        return;

    juce::Logger::writeToLog ("<handleDownloadResult> Error details:\n" + *details);

    // Asking for the details attaches the image again when it can be attached; that copy must not stay.
    if (const auto copy = mountPointFromPlainText (*details, environment.volumesPrefix); copy.isNotEmpty())
        detach (copy, environment);
}

void installFromDiskImage (const InstallJob& job, const juce::File& diskImage, const InstallEnvironment& environment,
                           const std::atomic<bool>& cancelled)
{
    const auto mountPoint = attach (diskImage, environment);

    if (mountPoint.isEmpty())
    {
        logAttachFailure (diskImage, environment);
        return;
    }

    juce::Logger::writeToLog ("<handleDownloadResult> Successfully mounted at: " + mountPoint);
    const juce::File volume (mountPoint);

    if (! volume.isDirectory())
    {
        juce::Logger::writeToLog ("<handleDownloadResult> Mounted path is not a directory!");
    }
    else if (const auto listing = listVolume (volume); ! listing.isEmpty() && ! cancelled)
    {
        // Also when it stops early: nothing runs from the volume then, and nobody else would ever detach it.
        installFoundApplications (job, listing, environment);
    }

    detach (mountPoint, environment);
}
} // namespace

juce::File unpackDiskImage (const juce::File& zipFile)
{
    const auto folder = childWithin (zipFile.getParentDirectory(), zipFile.getFileNameWithoutExtension());

    if (! folder)
    {
        juce::Logger::writeToLog ("<handleDownloadResult> No folder to unpack into for " +
                                  zipFile.getFileName().quoted());
        return {};
    }

    if (! unpackZipWithinFolder (zipFile, *folder))
        return {};

    // Sorted, so that of several images the same one is chosen on every system.
    auto images = folder->findChildFiles (juce::File::findFiles, false, "*.dmg");
    images.sort();
    return images.isEmpty() ? juce::File() : images.getFirst();
}

void runInstallation (const InstallJob& job, const InstallEnvironment& givenEnvironment,
                      const std::atomic<bool>& cancelled)
{
    // At a quit the scripts are stopped, so that the worker gets to detaching in time; the disk-image tool is
    // always waited for, since stopping it halfway would strand what it attached.
    auto environment = givenEnvironment;
    environment.tools = givenEnvironment.tools.stoppingWhen (cancelled, { "osascript" });

    int wordsSent = 0;
    const InstallJob counted { job.url, job.downloadedFile,
                               [&wordsSent, &job] (juce::String word)
                               {
                                   ++wordsSent;
                                   job.report (word);
                               } };

    auto diskImage = job.downloadedFile;

    if (job.url.getFileName().endsWith ("zip"))
    {
        juce::Logger::writeToLog ("<handleDownloadResult> Detected ZIP file: " + job.downloadedFile.getFileName());

        if (const auto image = unpackDiskImage (job.downloadedFile); image != juce::File())
            diskImage = image;
        else
            juce::Logger::writeToLog ("<handleDownloadResult> decompression failed!");
    }

    // A quit during the unpacking: what was unpacked is about to be removed, so nothing is attached.
    if (! cancelled)
        installFromDiskImage (counted, diskImage, environment, cancelled);

    if (wordsSent == 0)
        job.report ("Install error");
}

bool startInstallation (InstallJob job, WorkerThreads& threads, std::function<InstallEnvironment()> makeEnvironment)
{
    const auto report = job.report;
    const auto started = threads.start (
        [job = std::move (job), makeEnvironment = std::move (makeEnvironment)] (const std::atomic<bool>& cancelled)
        { runInstallation (job, makeEnvironment(), cancelled); });

    if (! started)
    {
        juce::Logger::writeToLog ("<handleDownloadResult> cannot start the installation");
        report ("Install error");
    }

    return started;
}
} // namespace vorlan
