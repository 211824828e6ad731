/*
 * Tests the installation of applications found on a mounted volume: installFoundApplications,
 * listVolume, readMountPoint and copyBundle. Most tests build a Bench, which is a temporary root
 * holding a volume folder, a download file, and an InstallEnvironment that maps osascript to
 * /bin/sh. Each .scpt file written by writeScript therefore runs as a shell script and prints
 * whatever a case needs. Result words reach Words through its locked callback. The tests then
 * compare those words, the returned flag, the copied file layout and modes, and, through
 * SentinelTree, whether anything outside the bench changed.
 */
#include "install/ApplicationInstaller.h"
#include "install/BundleCopy.h"
#include "install/InstallationWorker.h"
#include "install/MountPoint.h"
#include "install/VolumeListing.h"

#include "LogCapture.h"
#include "SentinelTree.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Collects the result words an installation reports, from whichever thread. */
struct Words
{
    // The callback may run off the test thread, so every append takes this lock; the tests read
    // words only after installFoundApplications has returned.
    std::mutex mutex;
    juce::StringArray words;

    // The lambda captures this, so the Words object must outlive every job built from it; each
    // call appends one word, in the order the calls arrive.
    std::function<void (juce::String)> callback()
    {
        return [this] (juce::String word)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            words.add (word);
        };
    }
};

// Builds the least a bundle needs here: an Info.plist whose CFBundleExecutable names the
// executable, and that executable as a shell script that exits 0 with its execute bit set, so copy
// tests can check that the bit survived.
void makeBundle (const juce::File& bundle, const juce::String& executable = "Run")
{
    bundle.getChildFile ("Contents/MacOS").createDirectory();
    bundle.getChildFile ("Contents/Info.plist")
        .replaceWithText ("<plist><dict><key>CFBundleExecutable</key><string>" + executable +
                          "</string></dict></plist>");
    const auto exe = bundle.getChildFile ("Contents/MacOS/" + executable);
    exe.replaceWithText ("#!/bin/sh\nexit 0\n");
    exe.setExecutePermission (true);
}

// Writes name.scpt with a shell header and line-feed endings; because the Bench maps osascript to
// /bin/sh, running the script through that tool runs the body, so "echo 'app found'" prints
// exactly that line.
void writeScript (const juce::File& folder, const juce::String& name, const juce::String& body)
{
    folder.getChildFile (name + ".scpt").replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
}

/** Folders and scripted tools for one installation: the scripts print what a case says. */
struct Bench
{
    // Declared first, so it exists before the paths below are derived from it and is torn down
    // after them.
    TempFolder root;
    juce::File volume = root / "Volumes/Package";
    // The download sits alone in its folder; bundles other than Sonwick.app are expected to be
    // copied beside it, which tests find through getSiblingFile.
    juce::File download = root / "download/0123abcd/package.dmg";
    InstallEnvironment environment;

    // The applications folder is named but not created, which lets a test put a plain file in its
    // place.
    Bench()
    {
        volume.createDirectory();
        download.getParentDirectory().createDirectory();
        download.replaceWithText ("image");
        environment.applicationsFolder = root / "Applications";
        environment.scriptFolder = root / "Assets";
        environment.scriptFolder.createDirectory();
        // Ends with a slash, in the same form as the "/Volumes/" prefix the MountPoint test passes
        // to readMountPoint.
        environment.volumesPrefix = (root / "Volumes").getFullPathName() + "/";
        // Only osascript is mapped, to /bin/sh, so every script run through that tool is read as a
        // shell script.
        environment.tools = ProcessRunner (ProcessRunner::ToolMap { { "osascript", { "/bin/sh" } } });
    }

    // Each call makes a new job for the same URL and download, reporting into the given Words.
    InstallJob job (Words& words) const { return { juce::URL ("https://x/package.dmg"), download, words.callback() }; }
};

// What a check or listen script prints; the case table expects appFound to yield "App found" and
// notFound to yield "Install error".
const char* const appFound = "echo 'app found'";
const char* const notFound = "echo 'no such app'";
} // namespace

// Each case puts one entry on a fresh volume, writes only the scripts it names, and compares both
// the words and the returned flag.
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
        // What installFoundApplications must return: false in the cases where a script the chosen
        // path needs is absent, true otherwise, even when the word is "Install error".
        bool carriesOn;
    };

    // Prints both markers, quit first; the case expects quit to decide, so the word comes from the
    // check script and not from listen, which would say not found.
    const auto both = "echo 'process quit'; echo 'not allow, but process still'";
    // Three thousand noise lines come before the marker, so the case passes only if the script's
    // whole output is read and not just its beginning.
    const auto longThenQuit = "i=0; while [ $i -lt 3000 ]; do echo 'noise noise noise noise'; i=$((i+1)); done; "
                              "echo 'process quit'";

    // The table expects Sonwick.app to be decided by the check script alone. Any other bundle runs
    // auto, then check after "process quit", or reports "Manual install" and then runs listen
    // after "not allow, but process still". For example, "still running, found" gives "Manual
    // install" and then "App found". Output with neither marker gives "Install error", and a
    // missing script on the path taken gives false with no further word.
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
        // A fresh Bench per case, so scripts and copies from one case cannot reach the next.
        Bench bench;
        const auto entry = bench.volume.getChildFile (c.app);

        // Names ending in .app become bundles; anything else becomes a plain file, which the "no
        // application" case expects to produce no word while still returning true.
        if (juce::String (c.app).endsWith (".app"))
            makeBundle (entry);
        else
            entry.replaceWithText ("text");

        // A nullptr body leaves that script out, which is how the "missing" cases are made.
        for (const auto& [name, body] :
             { std::pair { "check", c.check }, { "auto", c.autoScript }, { "listen", c.listen } })
            if (body != nullptr)
                writeScript (bench.environment.scriptFolder, name, body);

        Words words;
        const LogCapture log;
        // The installer is given the listing from listVolume rather than the volume folder itself.
        const auto carriedOn =
            installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment);

        EXPECT_EQ (words.words, c.words) << c.what;
        EXPECT_EQ (carriedOn, c.carriesOn) << c.what;
    }
}

// One install copies Sonwick.app into the applications folder and Tool.app beside the download,
// each giving one "App found"; the nested Updater.app and the .txt file give none.
TEST (InstallFoundApplications, CopiesBundlesWhereTheyBelong)
{
    Bench bench;
    // The executable is named Sonwick so its copy can be found at Contents/MacOS/Sonwick below.
    makeBundle (bench.volume.getChildFile ("Sonwick.app"), "Sonwick");
    makeBundle (bench.volume.getChildFile ("Tool.app"));
    // A helper application inside a bundle is part of that bundle, and a file named like a bundle is none.
    makeBundle (bench.volume.getChildFile ("Tool.app/Contents/Frameworks/Updater.app"));
    // Contains ".app" but ends in ".txt", so it must not count as a bundle.
    bench.volume.getChildFile ("Notes.app.txt").replaceWithText ("not an application");

    writeScript (bench.environment.scriptFolder, "check", appFound);
    writeScript (bench.environment.scriptFolder, "auto", "echo 'process quit'");

    Words words;
    const LogCapture log;
    // ASSERT, because the checks below mean nothing if the first install failed.
    ASSERT_TRUE (installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment));

    EXPECT_EQ (words.words, juce::StringArray ({ "App found", "App found" }));

    const auto sonwick = bench.environment.applicationsFolder.getChildFile ("Sonwick.app/Contents/MacOS/Sonwick");
    EXPECT_TRUE (sonwick.existsAsFile());
    // access with X_OK checks that the execute bit makeBundle set came through the copy.
    EXPECT_EQ (::access (sonwick.getFullPathName().toRawUTF8(), X_OK), 0) << "a copied application must still run";

    const auto tool = bench.download.getSiblingFile ("Tool.app");
    EXPECT_TRUE (tool.getChildFile ("Contents/Frameworks/Updater.app/Contents/Info.plist").existsAsFile());
    // The nested application is copied only inside Tool.app, never as an entry of its own.
    EXPECT_FALSE (bench.download.getSiblingFile ("Updater.app").exists());

    // A second installation over the first replaces the copies, read-only sources included.
    bench.volume.getChildFile ("Tool.app/Contents/Info.plist").setReadOnly (true);
    // The same Words is reused, so the earlier words are cleared to compare the second run alone.
    words.words.clear();
    // Copies from the first run now sit in both destinations, and the volume's Tool.app carries a
    // read-only Info.plist.
    EXPECT_TRUE (installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment));
    EXPECT_EQ (words.words, juce::StringArray ({ "App found", "App found" }));
}

// Runs once for a bundle bound for each destination, each time blocking both destinations so that
// whichever copy is attempted fails.
TEST (InstallFoundApplications, FailedCopiesStopWithInstallError)
{
    for (const auto* app : { "Sonwick.app", "Tool.app" })
    {
        Bench bench;
        makeBundle (bench.volume.getChildFile (app));
        // Files in the way of both destinations.
        bench.environment.applicationsFolder.replaceWithText ("in the way");
        // Tool.app's destination is a plain file of the same name beside the download.
        bench.download.getSiblingFile ("Tool.app").replaceWithText ("in the way");
        writeScript (bench.environment.scriptFolder, "check", appFound);
        writeScript (bench.environment.scriptFolder, "auto", "echo 'process quit'");

        Words words;
        const LogCapture log;
        // Expects false together with exactly one word, "Install error".
        EXPECT_FALSE (installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment))
            << app;
        EXPECT_EQ (words.words, juce::StringArray ("Install error")) << app;
    }
}

// The volume holds one real bundle reachable two ways, a link looping back to the volume, and a
// link off the volume; the listing must hold each real entry once and nothing from off the volume.
TEST (VolumeListing, FollowsLinksOnTheVolumeOncePerFolder)
{
    TempFolder root;
    const auto volume = root / "Volume";
    makeBundle (volume.getChildFile ("Payload/Real.app"));
    // A bundle outside the volume, reachable only through the " " link below.
    makeBundle ((root / "Applications").getChildFile ("Users Own.app"));

    // "Apps" comes before "Payload", so the folder is reached through the link first.
    ASSERT_TRUE (volume.getChildFile ("Payload").createSymbolicLink (volume.getChildFile ("Apps"), true));
    // Loop inside Real.app leads back to the volume root; if it were followed every time, the
    // listing would never end.
    ASSERT_TRUE (volume.createSymbolicLink (volume.getChildFile ("Payload/Real.app/Contents/Loop"), true));
    // The shortcut to the Applications folder that drag-to-install images carry.
    ASSERT_TRUE ((root / "Applications").createSymbolicLink (volume.getChildFile (" "), true));

    juce::StringArray names;
    // Paths are made relative to the volume, so the expected list reads the same in every
    // temporary folder.
    for (const auto& f : listVolume (volume))
        names.add (f.getRelativePathFrom (volume));

    // Every entry appears under "Apps". Payload is then skipped as already seen, Loop leads back
    // to the already listed volume, and " " leads off it, so "Users Own.app" is absent.
    EXPECT_EQ (names, juce::StringArray ({ "Apps", "Apps/Real.app", "Apps/Real.app/Contents",
                                           "Apps/Real.app/Contents/Info.plist", "Apps/Real.app/Contents/MacOS",
                                           "Apps/Real.app/Contents/MacOS/Run" }))
        << names.joinIntoString ("\n");
}

// The table expects readMountPoint to start at the first occurrence of the prefix and stop at the
// next "</string>", keeping any newlines and spaces in between; the warning case therefore returns
// two lines. With no closing tag it takes the rest of the text and trims it, and with no prefix it
// returns an empty string.
TEST (MountPoint, ReadFromTheToolsOutput)
{
    const juce::String prefix = "/Volumes/";

    const std::pair<const char*, const char*> cases[] = {
        { "<plist><dict><key>mount-point</key>\n\t<string>/Volumes/Sonwick</string>\n</dict></plist>",
          "/Volumes/Sonwick" },
        { "warning: /Volumes/Old is busy\n<key>mount-point</key><string>/Volumes/New</string>",
          "/Volumes/Old is busy\n<key>mount-point</key><string>/Volumes/New" },
        { "<string>/Volumes/Sonwick </string>", "/Volumes/Sonwick " },
        { "<string>/Volumes/Sonwick Installer 1</string>", "/Volumes/Sonwick Installer 1" },
        { "   /Volumes/Plain text line  \n", "/Volumes/Plain text line" },
        { "hdiutil: attach failed - not recognized", "" },
        { "", "" },
    };

    // Each failure message carries the tool output it came from.
    for (const auto& [output, mountPoint] : cases)
        EXPECT_EQ (readMountPoint (output, prefix), mountPoint) << output;
}

// Each case adds one link leading off the volume, plus a link "Hop" to a bundle outside and one
// real Package.app; both the listing and the install must take only Package.app and leave the
// outside tree unchanged.
TEST (VolumeListing, EntriesLeadingOffTheVolumeAreNeitherListedNorInstalled)
{
    struct Case
    {
        const char* what;
        const char* name;   // link on the volume
        const char* target; // "$HOME" and "$OUTSIDE" name the sentinel tree
    };

    const Case cases[] = {
        { "the home folder named like an application", "Home.app", "$HOME" },
        { "a folder outside named like Sonwick", "Sonwick.app", "$OUTSIDE/Documents" },
        { "a bundle outside, by a relative path", "Tool.app", "../../outside/Real.app" },
        { "a link on the volume to a link off it", "Hop.app", "Hop" },
        { "the volume itself", "Root.app", "." },
        { "nothing at all", "Gone.app", "/nonexistent/Gone.app" },
    };

    for (const auto& c : cases)
    {
        Bench bench;
        // outside sits inside the root, next to Volumes and the download folder.
        const auto outside = bench.root / "outside";
        makeBundle (outside.getChildFile ("Real.app"));
        const SentinelTree sentinel (outside);
        const HomeAndWorkingFolder home (outside);

        // Both placeholders become the outside folder's full path; relative targets stay as
        // written, so "../../outside/Real.app" resolves from Volumes/Package up to the root and
        // into outside.
        const auto target = juce::String (c.target)
                                .replace ("$HOME", outside.getFullPathName())
                                .replace ("$OUTSIDE", outside.getFullPathName());
        // symlink stores the target text unresolved, which keeps the relative and "." cases
        // relative to the volume and lets "Hop.app" point at "Hop" before Hop exists.
        ASSERT_EQ (::symlink (target.toRawUTF8(), bench.volume.getChildFile (c.name).getFullPathName().toRawUTF8()), 0);
        // Hop is made in every case, so its exclusion is checked every time.
        ASSERT_EQ (::symlink (outside.getChildFile ("Real.app").getFullPathName().toRawUTF8(),
                              bench.volume.getChildFile ("Hop").getFullPathName().toRawUTF8()),
                   0);
        // The only entry that truly lies on the volume, so the single expected word comes from it.
        makeBundle (bench.volume.getChildFile ("Package.app"));
        writeScript (bench.environment.scriptFolder, "check", appFound);
        writeScript (bench.environment.scriptFolder, "auto", "echo 'process quit'");

        const auto listing = listVolume (bench.volume);
        juce::StringArray names;
        for (const auto& f : listing)
            names.add (f.getRelativePathFrom (bench.volume));

        EXPECT_FALSE (names.contains (c.name)) << c.what;
        EXPECT_FALSE (names.contains ("Hop")) << c.what;
        EXPECT_TRUE (names.contains ("Package.app/Contents/Info.plist")) << c.what;

        Words words;
        const LogCapture log;
        // Given the same listing that was just checked, not a fresh one.
        EXPECT_TRUE (installFoundApplications (bench.job (words), listing, bench.environment)) << c.what;
        EXPECT_EQ (words.words, juce::StringArray ("App found")) << c.what << ": only the package's own bundle";
        // The "Sonwick.app" case must not place anything under that name in the applications
        // folder.
        EXPECT_FALSE (bench.environment.applicationsFolder.getChildFile ("Sonwick.app").exists()) << c.what;
        // Nothing named like the link lands beside the download either.
        EXPECT_FALSE (bench.download.getSiblingFile (c.name).exists()) << c.what;
        EXPECT_EQ (sentinel.changes(), "") << c.what;
    }
}

TEST (VolumeListing, EachRealFolderOnceHoweverManyLinksLeadToIt)
{
    // Sixteen folders, each with two links to the next: followed blindly, 2^16 paths.
    TempFolder root;
    const auto volume = root / "Volume";
    constexpr int levels = 16;

    for (int i = 0; i < levels; ++i)
    {
        const auto folder = volume.getChildFile ("L" + juce::String (i));
        folder.createDirectory();
        folder.getChildFile ("file.txt").replaceWithText ("level");

        // The last level has no next one, so the chain holds fifteen pairs of links.
        if (i + 1 < levels)
            for (const auto* link : { "a", "b" })
                ASSERT_EQ (::symlink (("../L" + juce::String (i + 1)).toRawUTF8(),
                                      folder.getChildFile (link).getFullPathName().toRawUTF8()),
                           0);
    }

    // Only listVolume is timed; the canonical checks below are not.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto listing = listVolume (volume);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    // Every real folder and every file once: sixteen of each.
    std::set<std::string> realPaths;
    // canonical resolves every link, so two entries reaching the same real file or folder would
    // collapse into one set element and leave the set smaller than the listing.
    for (const auto& entry : listing)
        realPaths.insert (std::filesystem::canonical (entry.getFullPathName().toStdString()).string());

    // Sixteen folders plus their sixteen files; the links add no entries of their own.
    EXPECT_EQ (listing.size(), 2 * levels);
    EXPECT_EQ ((int) realPaths.size(), listing.size()) << "no real entry twice";
    EXPECT_LT (elapsed, 1000.0);
}

// Each case puts links where the copy of Sonwick.app will be written, or inside a volume bundle;
// the install must replace them with real entries and leave the outside tree untouched.
TEST (BundleCopy, LinksInTheDestinationAreReplacedNotFollowed)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& volume, const juce::File& installed, const juce::File& outside)> layout;
        int bundles; // Sonwick.app bundles on the volume
    };

    // Creates the link's parent first; an ASSERT inside the lambda returns only from the lambda,
    // so the case keeps running while the failure is still recorded.
    const auto link = [] (const juce::File& target, const juce::File& at)
    {
        at.getParentDirectory().createDirectory();
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
    };

    const Case cases[] = {
        { "the installed bundle is a link",
          [link] (const juce::File&, const juce::File& installed, const juce::File& outside)
          { link (outside, installed); },
          1 },
        { "a folder in the installed bundle is a link",
          [link] (const juce::File&, const juce::File& installed, const juce::File& outside)
          { link (outside, installed.getChildFile ("Contents/MacOS")); },
          1 },
        { "a file in the installed bundle is a link",
          [link] (const juce::File&, const juce::File& installed, const juce::File& outside)
          { link (outside.getChildFile ("keep.txt"), installed.getChildFile ("Contents/Info.plist")); },
          1 },
        { "a dangling link in the installed bundle",
          [link] (const juce::File&, const juce::File& installed, const juce::File& outside)
          { link (outside.getChildFile ("new.txt"), installed.getChildFile ("Contents/Info.plist")); },
          1 },
        { "two bundles on the volume, the first carrying a link",
          [link] (const juce::File& volume, const juce::File&, const juce::File& outside)
          {
              // A's Resources is a link off the volume, while B's is a real folder with two files;
              // the checks below expect the installed Resources to be a real folder holding B's
              // new.txt.
              link (outside, volume.getChildFile ("A/Sonwick.app/Contents/Resources"));
              volume.getChildFile ("B/Sonwick.app/Contents/Resources").createDirectory();
              volume.getChildFile ("B/Sonwick.app/Contents/Resources/keep.txt").replaceWithText ("overwritten");
              volume.getChildFile ("B/Sonwick.app/Contents/Resources/new.txt").replaceWithText ("created");
          },
          2 },
    };

    for (const auto& c : cases)
    {
        Bench bench;
        const SentinelTree sentinel (bench.root / "outside");
        // Where Sonwick.app is expected, as in the first copy test.
        const auto installed = bench.environment.applicationsFolder.getChildFile ("Sonwick.app");

        // One bundle at the volume root, or one in each of A and B.
        if (c.bundles == 1)
            makeBundle (bench.volume.getChildFile ("Sonwick.app"), "Sonwick");
        else
            for (const auto* folder : { "A", "B" })
                makeBundle (bench.volume.getChildFile (folder).getChildFile ("Sonwick.app"), "Sonwick");

        // Runs after the bundles exist, so the volume link lands inside A's finished bundle, while
        // the installed-side links create their parent folders and leave a partial bundle in place
        // before the install.
        c.layout (bench.volume, installed, bench.root / "outside");
        // Sonwick.app needs only the check script.
        writeScript (bench.environment.scriptFolder, "check", appFound);

        Words words;
        const LogCapture log;
        EXPECT_TRUE (installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment))
            << c.what;
        // One word per bundle copied.
        EXPECT_EQ (words.words.size(), c.bundles) << c.what;
        // Nothing was written through a link into outside.
        EXPECT_EQ (sentinel.changes(), "") << c.what;

        EXPECT_FALSE (installed.isSymbolicLink()) << c.what;
        EXPECT_FALSE (installed.getChildFile ("Contents/MacOS").isSymbolicLink()) << c.what;
        EXPECT_FALSE (installed.getChildFile ("Contents/Info.plist").isSymbolicLink()) << c.what;
        EXPECT_TRUE (installed.getChildFile ("Contents/MacOS/Sonwick").existsAsFile()) << c.what;
        // The Info.plist is the volume's own, naming Sonwick, and not a file a link pointed at.
        EXPECT_TRUE (installed.getChildFile ("Contents/Info.plist").loadFileAsString().contains ("Sonwick")) << c.what;

        if (c.bundles == 2)
        {
            EXPECT_FALSE (installed.getChildFile ("Contents/Resources").isSymbolicLink()) << c.what;
            // B's file reached the installed Resources, so the copy went into a real folder.
            EXPECT_EQ (installed.getChildFile ("Contents/Resources/new.txt").loadFileAsString(), "created") << c.what;
        }
    }
}

// A destination equal to or inside the source must be refused without writing anything, even when
// it is reached through a link; a link to the bundle used as the source is accepted.
TEST (BundleCopy, RefusesADestinationInsideTheSource)
{
    TempFolder root;
    const auto source = root / "Volume/Tool.app";
    makeBundle (source);
    // root/Through is a link to the bundle.
    ASSERT_TRUE (source.createSymbolicLink (root / "Through", true));

    const std::pair<const char*, juce::File> cases[] = {
        { "the source itself", source },
        { "a folder in the source", source.getChildFile ("Contents/Copy.app") },
        { "a folder in the source, reached through a link", root / "Through/Contents/Copy.app" },
    };

    for (const auto& [what, destination] : cases)
    {
        // Counting entries before and after each attempt shows that a refused copy left nothing in
        // the source.
        const auto before = source.findChildFiles (juce::File::findFilesAndDirectories, true).size();
        EXPECT_FALSE (copyBundle (source, destination)) << what;
        EXPECT_EQ (source.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before) << what;
    }

    // Here the link is the source and the destination lies outside it.
    EXPECT_TRUE (copyBundle (root / "Through", root / "Applications/Tool.app")) << "a link to the bundle is fine";
}

TEST (BundleCopy, CopiesAreCreatedWithTheirFinalModes)
{
    // source mode -> mode of the copy: the owner may always replace it; set-id bits never travel.
    const std::tuple<const char*, mode_t, mode_t> cases[] = {
        { "Contents/MacOS/Run", 0755, 0755 },        { "Contents/Info.plist", 0644, 0644 },
        { "Contents/Resources/ro.txt", 0444, 0644 }, { "Contents/MacOS/setuid", 04755, 0755 },
        { "Contents/Private/secret", 0600, 0600 },   { "Contents/Resources", 0555, 0755 },
    };

    // The umask is fixed so the expected modes do not depend on the caller's; under 022, 0600
    // stays 0600 and 0755 stays 0755.
    const auto previousMask = ::umask (022);
    TempFolder root;
    const auto source = root / "Volume/Tool.app";
    makeBundle (source);

    for (const auto& [path, from, to] : cases)
    {
        // Run and Info.plist already exist from makeBundle; Resources is created as ro.txt's
        // parent before its own entry comes, so the exists check keeps it a folder.
        const auto file = source.getChildFile (path);
        file.getParentDirectory().createDirectory();
        if (! file.exists())
            file.replaceWithText ("content");
    }

    // Modes are set only once everything exists, so a read-only folder never blocks creating an
    // entry inside it.
    for (const auto& [path, from, to] : cases)
        ASSERT_EQ (::chmod (source.getChildFile (path).getFullPathName().toRawUTF8(), from), 0) << path;

    const auto copy = root / "Applications/Tool.app";
    EXPECT_TRUE (copyBundle (source, copy));
    // Twice: the second copy replaces what the first made.
    EXPECT_TRUE (copyBundle (source, copy));
    ::umask (previousMask);

    for (const auto& [path, from, to] : cases)
    {
        struct stat status
        {
        };
        // lstat reports a link as a link, so a copy made as a link would fail the mode check
        // instead of showing its target's mode.
        ASSERT_EQ (::lstat (copy.getChildFile (path).getFullPathName().toRawUTF8(), &status), 0) << path;
        // The mask keeps the permission and set-id bits and drops the file type, so 04755 on the
        // source shows whether the set-uid bit came along.
        EXPECT_EQ (status.st_mode & 07777, to) << path;
    }
}

// "~Tool.app" must be refused with "Install error" and a log line, while Good.app is still
// installed and true is returned.
TEST (InstallFoundApplications, ApplicationNamesThatAreNoPlainNameAreRefused)
{
    Bench bench;
    const SentinelTree sentinel (bench.root / "outside");
    const HomeAndWorkingFolder home (bench.root / "outside");
    // Not getChildFile, which takes a name beginning with "~" as a path of its own.
    makeBundle (juce::File (bench.volume.getFullPathName() + "/~Tool.app"));
    // Good.app comes first in the listing, which is why "App found" precedes "Install error".
    makeBundle (bench.volume.getChildFile ("Good.app"));
    writeScript (bench.environment.scriptFolder, "check", appFound);
    writeScript (bench.environment.scriptFolder, "auto", "echo 'process quit'");

    Words words;
    const LogCapture log;
    EXPECT_TRUE (installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment));

    EXPECT_EQ (words.words, juce::StringArray ({ "App found", "Install error" }));
    EXPECT_TRUE (log.messages().contains ("<handleDownloadResult> Application name is not a plain name: \"~Tool.app\""))
        << log.messages().joinIntoString ("\n");
    EXPECT_TRUE (bench.download.getSiblingFile ("Good.app").isDirectory());
    // Refusing the name must not touch the outside tree that home points at.
    EXPECT_EQ (sentinel.changes(), "");
}
