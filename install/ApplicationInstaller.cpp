/*
 * Walks a volume listing and installs each outermost application bundle. By name, it either copies
 * the bundle into the applications folder or copies it beside the download and drives it with
 * AppleScript files run through osascript. A per-entry installer holds the job and environment;
 * each step logs, may report a status through the job, and says whether processing carries on or
 * stops. Handled bundles are remembered so entries inside them are skipped, which needs each
 * bundle listed before its contents.
 */
#include "install/ApplicationInstaller.h"

#include "install/BundleCopy.h"
#include "install/PlainName.h"

namespace vorlan
{
namespace
{
// stop makes installFoundApplications return false at once; carryOn moves to the next entry, even
// after an error was reported.
enum class Outcome
{
    carryOn,
    stop
};

class EntryInstaller
{
public:
    EntryInstaller (const InstallJob& j, const InstallEnvironment& e)
        : job (j)
        , environment (e)
    {
    }

    Outcome installSonwick (const juce::File& entry) const
    {
        // If a Sonwick.app is already there, copyBundle merges into it and replaces its files.
        const auto copy = environment.applicationsFolder.getChildFile ("Sonwick.app");

        if (! copyBundle (entry, copy))
        {
            juce::Logger::writeToLog ("<handleDownloadResult> Failed to copy .app to global Applications directory");
            job.report ("Install error");
            return Outcome::stop;
        }

        return confirmWithScript ("check", "sonwick");
    }

    Outcome installOther (const juce::File& entry) const
    {
        const auto name = entry.getFileName();
        // Nothing comes back for a name that is not plain; that entry is reported as an error, but
        // the remaining entries are still processed.
        const auto place = childWithin (job.downloadedFile.getParentDirectory(), name);

        if (! place)
        {
            juce::Logger::writeToLog ("<handleDownloadResult> Application name is not a plain name: " + name.quoted());
            job.report ("Install error");
            return Outcome::carryOn;
        }

        const auto copy = *place;

        if (! copy.exists())
            copy.createDirectory();

        if (! copyBundle (entry, copy))
        {
            juce::Logger::writeToLog ("<handleDownloadResult> Failed to copy .app to temp directory");
            job.report ("Install error");
            return Outcome::stop;
        }

        const auto autoScript = script ("auto");

        if (! autoScript.existsAsFile())
        {
            juce::Logger::writeToLog ("auto script not found!");
            return Outcome::stop;
        }

        juce::Logger::writeToLog ("auto script exists.");
        const juce::StringArray command { "osascript", autoScript.getFullPathName(), copy.getFullPathName() };
        // The lambda only logs the command. An empty result is logged as a failed start and
        // carries on without reporting anything to the job.
        const auto output = environment.tools.run (
            command, [&] { juce::Logger::writeToLog ("Script started, command:" + command.joinIntoString (" ")); });

        if (! output)
        {
            juce::Logger::writeToLog ("Failed to start script!");
            return Outcome::carryOn;
        }

        juce::Logger::writeToLog ("processOutput:\n" + *output);

        // The auto script's output picks the next step. "process quit" leads to the check script
        // with the copy's path. "not allow, but process still" reports "Manual install" and runs
        // the listen script. Anything else is an "Install error".
        if (output->contains ("process quit"))
            return confirmWithScript ("check", copy.getFullPathName());

        if (output->contains ("not allow, but process still"))
        {
            job.report ("Manual install");
            return confirmWithScript ("listen", copy.getFullPathName());
        }

        juce::Logger::writeToLog ("processOutput:\n" + *output);
        job.report ("Install error");
        return Outcome::carryOn;
    }

private:
    juce::File script (const juce::String& name) const
    {
        return environment.scriptFolder.getChildFile (name + ".scpt");
    }

    /** Runs the check or listen script and reports whether it found the application. */
    Outcome confirmWithScript (const juce::String& name, const juce::String& argument) const
    {
        // A missing script stops the whole run, while a script that yields no output carries on
        // unreported.
        const auto file = script (name);

        if (! file.existsAsFile())
        {
            juce::Logger::writeToLog (name + " script not found!");
            return Outcome::stop;
        }

        juce::Logger::writeToLog (name + " script exists.");
        const auto output = environment.tools.run ({ "osascript", file.getFullPathName(), argument });

        if (! output)
            return Outcome::carryOn;

        juce::Logger::writeToLog (name + "ProcessOutput:\n" + *output);
        // Any output without "app found" counts as a failed install.
        job.report (output->contains ("app found") ? "App found" : "Install error");
        return Outcome::carryOn;
    }

    const InstallJob& job;
    const InstallEnvironment& environment;
};

// isAChildOf matches at any depth, so a .app nested anywhere below a recorded bundle is skipped.
bool isInsideAny (const juce::File& entry, const juce::Array<juce::File>& bundles)
{
    for (const auto& bundle : bundles)
        if (entry.isAChildOf (bundle))
            return true;

    return false;
}
} // namespace

bool installFoundApplications (const InstallJob& job, const juce::Array<juce::File>& listing,
                               const InstallEnvironment& environment)
{
    const EntryInstaller installer (job, environment);
    juce::Array<juce::File> bundles;

    for (const auto& entry : listing)
    {
        const auto name = entry.getFileName();

        // A bundle is one application with everything in it; a file merely named ".app" is none.
        if (! name.contains (".app") || ! entry.isDirectory() || isInsideAny (entry, bundles))
            continue;

        bundles.add (entry);

        // This is a substring test, so any name containing "Sonwick.app" takes the
        // applications-folder path.
        const auto outcome =
            name.contains ("Sonwick.app") ? installer.installSonwick (entry) : installer.installOther (entry);

        if (outcome == Outcome::stop)
            return false;
    }

    // Reached when every entry was handled or skipped, even if some reported errors.
    return true;
}
} // namespace vorlan
