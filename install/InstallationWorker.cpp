#include "install/InstallationWorker.h"

#include "install/ApplicationInstaller.h"
#include "install/MountPoint.h"
#include "install/PlainName.h"
#include "install/VolumeListing.h"
#include "install/ZipUnpacking.h"

namespace
{
juce::String attach (const juce::File& diskImage, const InstallEnvironment& environment)
{
    const auto output =
        environment.tools.run ({ "hdiutil", "attach", diskImage.getFullPathName(), "-nobrowse", "-plist" });
    return output ? readMountPoint (*output, environment.volumesPrefix) : juce::String();
}

void logAttachFailure (const juce::File& diskImage, const InstallEnvironment& environment)
{
    juce::Logger::writeToLog ("<handleDownloadResult> Failed to mount DMG");

    if (const auto details = environment.tools.run ({ "hdiutil", "attach", diskImage.getFullPathName() }))
        juce::Logger::writeToLog ("<handleDownloadResult> Error details:\n" + *details);
}

void detach (const juce::String& mountPoint, const InstallEnvironment& environment)
{
    if (environment.tools.startDetached ({ "hdiutil", "detach", mountPoint, "-force" }))
        juce::Logger::writeToLog ("<handleDownloadResult> Unmounted successfully");
    else
        juce::Logger::writeToLog ("<handleDownloadResult> Failed to unmount");
}

void installFromDiskImage (const InstallJob& job, const juce::File& diskImage, const InstallEnvironment& environment)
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
    else if (const auto listing = listVolume (volume); ! listing.isEmpty())
    {
        if (! installFoundApplications (job, listing, environment))
            return;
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

void runInstallation (const InstallJob& job, const InstallEnvironment& environment)
{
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

    installFromDiskImage (counted, diskImage, environment);

    if (wordsSent == 0)
        job.report ("Install error");
}
