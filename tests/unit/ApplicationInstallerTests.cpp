/*
 * Tests of installFoundApplications: each builds a fresh Bench holding a volume folder and a
 * script folder, lists the volume, runs the installer and checks the result words it gives,
 * whether it carries on, and where bundles end up. Which scripts exist and what they print decide
 * the words: Sonwick.app is judged by the check script alone, other bundles by the auto script
 * first, then by check or listen.
 */
#include "install/ApplicationInstaller.h"
#include "install/InstallationWorker.h"
#include "install/VolumeListing.h"

#include "InstallBench.h"
#include "LogCapture.h"
#include "SentinelTree.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorlan;
using namespace vorlan::testing;

namespace
{
/** The scripts of an installation that goes well: the application quits, and the check finds it. */
void writeScriptsThatFindTheApp (const Bench& bench)
{
    // The auto script prints the quit marker, so the check script's appFound body is what gives
    // "App found".
    writeScript (bench.environment.scriptFolder, "check", appFound);
    writeScript (bench.environment.scriptFolder, "auto", "echo 'process quit'");
}
} // namespace

TEST (InstallFoundApplications, ResultWordsFollowTheScripts)
{
    struct Case
    {
        const char* what;
        const char* app;   // bundle name on the volume
        const char* check; // script bodies; nullptr: script missing
        const char* autoScript;
        const char* listen;
        juce::StringArray words;
        bool carriesOn;
    };

    // The output holds both markers; the table expects the quit marker to decide, so the check
    // script runs and listen's notFound is never used.
    const auto both = "echo 'process quit'; echo 'not allow, but process still'";
    // 3000 lines of 24 bytes each, about 72000 bytes of noise, come before the quit marker, so the
    // marker must still be found at the end of long output.
    const auto longThenQuit = "i=0; while [ $i -lt 3000 ]; do echo 'noise noise noise noise'; i=$((i+1)); done; "
                              "echo 'process quit'";

    // Reading the table: a missing script that is needed gives carriesOn false, and no word is
    // added for that step. "not allow, but process still" adds "Manual install" and hands over to
    // listen. Output with neither marker gives "Install error". A volume without a bundle gives no
    // words but still carries on.
    const Case cases[] = {
        { "sonwick confirmed", "Sonwick.app", appFound, nullptr, nullptr, { "App found" }, true },
        { "sonwick not confirmed", "Sonwick.app", notFound, nullptr, nullptr, { "Install error" }, true },
        { "sonwick, check missing", "Sonwick.app", nullptr, nullptr, nullptr, {}, false },
        { "auto missing", "Tool.app", appFound, nullptr, appFound, {}, false },
        { "quit, found", "Tool.app", appFound, "echo 'process quit'", nullptr, { "App found" }, true },
        { "quit, not found", "Tool.app", notFound, "echo 'process quit'", nullptr, { "Install error" }, true },
        { "quit, check missing", "Tool.app", nullptr, "echo 'process quit'", nullptr, {}, false },
        { "still running, found",
          "Tool.app",
          nullptr,
          "echo 'not allow, but process still'",
          appFound,
          { "Manual install", "App found" },
          true },
        { "still running, not found",
          "Tool.app",
          nullptr,
          "echo 'not allow, but process still'",
          notFound,
          { "Manual install", "Install error" },
          true },
        { "still running, listen missing",
          "Tool.app",
          nullptr,
          "echo 'not allow, but process still'",
          nullptr,
          { "Manual install" },
          false },
        { "neither marker", "Tool.app", appFound, "echo 'something else'", appFound, { "Install error" }, true },
        { "both markers: quit wins", "Tool.app", appFound, both, notFound, { "App found" }, true },
        { "marker after long output", "Tool.app", appFound, longThenQuit, nullptr, { "App found" }, true },
        { "no application", "Readme.txt", appFound, "echo 'process quit'", appFound, {}, true },
    };

    for (const auto& c : cases)
    {
        // A Bench per case, so scripts and copies from one case never reach the next.
        Bench bench;
        const auto entry = bench.volume.getChildFile (c.app);

        // A name not ending in ".app" becomes a plain file, so no bundle is found on the volume.
        if (juce::String (c.app).endsWith (".app"))
            makeBundle (entry);
        else
            entry.replaceWithText ("text");

        // Only scripts with a body are written; a nullptr body leaves that script missing, which
        // is the case under test.
        for (const auto& [name, body] :
             { std::pair { "check", c.check }, { "auto", c.autoScript }, { "listen", c.listen } })
            if (body != nullptr)
                writeScript (bench.environment.scriptFolder, name, body);

        Words words;
        const LogCapture log;
        const auto carriedOn =
            installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment);

        EXPECT_EQ (words.words, c.words) << c.what;
        EXPECT_EQ (carriedOn, c.carriesOn) << c.what;
    }
}

TEST (InstallFoundApplications, CopiesBundlesWhereTheyBelong)
{
    Bench bench;
    makeBundle (bench.volume.getChildFile ("Sonwick.app"), "Sonwick");
    makeBundle (bench.volume.getChildFile ("Tool.app"));
    // A helper application inside a bundle is part of that bundle, and a file named like a bundle is none.
    makeBundle (bench.volume.getChildFile ("Tool.app/Contents/Frameworks/Updater.app"));
    bench.volume.getChildFile ("Notes.app.txt").replaceWithText ("not an application");

    writeScriptsThatFindTheApp (bench);

    Words words;
    const LogCapture log;
    ASSERT_TRUE (installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment));

    // One word per top-level bundle: the Updater.app inside Tool.app is not counted as an
    // application of its own.
    EXPECT_EQ (words.words, juce::StringArray ({ "App found", "App found" }));

    // Sonwick goes into the applications folder, and its executable must keep its execute right
    // after the copy.
    const auto sonwick = bench.environment.applicationsFolder.getChildFile ("Sonwick.app/Contents/MacOS/Sonwick");
    EXPECT_TRUE (sonwick.existsAsFile());
    EXPECT_EQ (::access (sonwick.getFullPathName().toRawUTF8(), X_OK), 0) << "a copied application must still run";

    // Other bundles are copied beside the download, with the nested helper kept inside them.
    const auto tool = bench.download.getSiblingFile ("Tool.app");
    EXPECT_TRUE (tool.getChildFile ("Contents/Frameworks/Updater.app/Contents/Info.plist").existsAsFile());
    EXPECT_FALSE (bench.download.getSiblingFile ("Updater.app").exists());

    // A second installation over the first replaces the copies, read-only sources included.
    bench.volume.getChildFile ("Tool.app/Contents/Info.plist").setReadOnly (true);
    // Cleared so that only the second installation's words are compared.
    words.words.clear();
    EXPECT_TRUE (installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment));
    EXPECT_EQ (words.words, juce::StringArray ({ "App found", "App found" }));
}

TEST (InstallFoundApplications, FailedCopiesStopWithInstallError)
{
    for (const auto* app : { "Sonwick.app", "Tool.app" })
    {
        Bench bench;
        // Both destinations are blocked by files, so copying fails whichever kind of bundle is on
        // the volume.
        makeBundle (bench.volume.getChildFile (app));
        // Files in the way of both destinations.
        bench.environment.applicationsFolder.replaceWithText ("in the way");
        bench.download.getSiblingFile ("Tool.app").replaceWithText ("in the way");
        writeScriptsThatFindTheApp (bench);

        Words words;
        const LogCapture log;
        EXPECT_FALSE (installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment))
            << app;
        EXPECT_EQ (words.words, juce::StringArray ("Install error")) << app;
    }
}

TEST (InstallFoundApplications, ApplicationNamesThatAreNoPlainNameAreRefused)
{
    Bench bench;
    // The home and working folder is the sentinel tree, so any write that treats "~" as the home
    // folder shows up in changes().
    const SentinelTree sentinel (bench.root / "outside");
    const HomeAndWorkingFolder home (bench.root / "outside");
    // Not getChildFile, which takes a name beginning with "~" as a path of its own.
    makeBundle (juce::File (bench.volume.getFullPathName() + "/~Tool.app"));
    makeBundle (bench.volume.getChildFile ("Good.app"));
    writeScriptsThatFindTheApp (bench);

    Words words;
    const LogCapture log;
    EXPECT_TRUE (installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment));

    // The refused name adds "Install error", while Good.app is still installed and the run carries
    // on.
    EXPECT_EQ (words.words, juce::StringArray ({ "App found", "Install error" }));
    EXPECT_TRUE (log.messages().contains ("<handleDownloadResult> Application name is not a plain name: \"~Tool.app\""))
        << log.messages().joinIntoString ("\n");
    EXPECT_TRUE (bench.download.getSiblingFile ("Good.app").isDirectory());
    EXPECT_EQ (sentinel.changes(), "");
}
