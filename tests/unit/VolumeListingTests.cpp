/*
 * Tests listVolume and installFoundApplications. listVolume follows symbolic links that stay on
 * the volume and visits each real folder once. It leaves out links that lead off the volume, back
 * to it, or nowhere. installFoundApplications takes that listing. The off-volume tests point a
 * SentinelTree, HOME and the working folder at one outside folder, so any change made off the
 * volume shows in sentinel.changes().
 */
#include "install/ApplicationInstaller.h"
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

TEST (VolumeListing, FollowsLinksOnTheVolumeOncePerFolder)
{
    TempFolder root;
    const auto volume = root / "Volume";
    // The second bundle sits in a sibling Applications folder outside the volume, reachable only
    // through the " " link.
    makeBundle (volume.getChildFile ("Payload/Real.app"));
    makeBundle ((root / "Applications").getChildFile ("Users Own.app"));

    // "Apps" comes before "Payload", so the folder is reached through the link first.
    ASSERT_TRUE (volume.getChildFile ("Payload").createSymbolicLink (volume.getChildFile ("Apps"), true));
    // A link from deep inside the bundle back to the volume root forms a cycle; it must be neither
    // listed nor followed.
    ASSERT_TRUE (volume.createSymbolicLink (volume.getChildFile ("Payload/Real.app/Contents/Loop"), true));
    // The shortcut to the Applications folder that drag-to-install images carry.
    ASSERT_TRUE ((root / "Applications").createSymbolicLink (volume.getChildFile (" "), true));

    juce::StringArray names;
    for (const auto& f : listVolume (volume))
        names.add (f.getRelativePathFrom (volume));

    // Each entry appears once, under the "Apps" link path that is reached first. The list holds no
    // "Payload" path, no Loop link and no " " link to Applications.
    EXPECT_EQ (names, juce::StringArray ({ "Apps", "Apps/Real.app", "Apps/Real.app/Contents",
                                           "Apps/Real.app/Contents/Info.plist", "Apps/Real.app/Contents/MacOS",
                                           "Apps/Real.app/Contents/MacOS/Run" }))
        << names.joinIntoString ("\n");
}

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
        // A fresh bench for every case. The outside folder holds a real bundle and serves as the
        // sentinel tree, HOME and the working folder, so a path resolved from any of them lands
        // where the sentinel sees it.
        Bench bench;
        const auto outside = bench.root / "outside";
        makeBundle (outside.getChildFile ("Real.app"));
        const SentinelTree sentinel (outside);
        const HomeAndWorkingFolder home (outside);

        // Both "$HOME" and "$OUTSIDE" become the outside folder's full path, so
        // "$OUTSIDE/Documents" names the Documents folder the sentinel created.
        const auto target = juce::String (c.target)
                                .replace ("$HOME", outside.getFullPathName())
                                .replace ("$OUTSIDE", outside.getFullPathName());
        // Every case also gets "Hop", a link to the outside bundle. So "Hop.app", whose target is
        // "Hop", reaches off the volume through two links.
        ASSERT_EQ (::symlink (target.toRawUTF8(), bench.volume.getChildFile (c.name).getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::symlink (outside.getChildFile ("Real.app").getFullPathName().toRawUTF8(),
                              bench.volume.getChildFile ("Hop").getFullPathName().toRawUTF8()),
                   0);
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
        // Installation must succeed on the one real bundle, Package.app. It reports a single "App
        // found", copies no off-volume entry into the applications folder or next to the download,
        // and leaves the outside tree unchanged.
        EXPECT_TRUE (installFoundApplications (bench.job (words), listing, bench.environment)) << c.what;
        EXPECT_EQ (words.words, juce::StringArray ("App found")) << c.what << ": only the package's own bundle";
        EXPECT_FALSE (bench.environment.applicationsFolder.getChildFile ("Sonwick.app").exists()) << c.what;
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

    // Folder Li gets two links, a and b, to L(i+1); the last folder, L15, gets none.
    for (int i = 0; i < levels; ++i)
    {
        const auto folder = volume.getChildFile ("L" + juce::String (i));
        folder.createDirectory();
        folder.getChildFile ("file.txt").replaceWithText ("level");

        if (i + 1 < levels)
        {
            for (const auto* link : { "a", "b" })
            {
                // A relative target: "../L<i+1>" resolves from inside L<i> to its sibling folder.
                ASSERT_EQ (::symlink (("../L" + juce::String (i + 1)).toRawUTF8(),
                                      folder.getChildFile (link).getFullPathName().toRawUTF8()),
                           0);
            }
        }
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto listing = listVolume (volume);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    // Every real folder and every file once: sixteen of each.
    std::set<std::string> realPaths;
    for (const auto& entry : listing)
        realPaths.insert (std::filesystem::canonical (entry.getFullPathName().toStdString()).string());

    // 16 folders plus 16 files give 32 entries. Canonical paths collapse any route through a link
    // to the real path, so an equal set size means no real entry is listed twice. The one-second
    // bound rules out walking the 2^16 linked paths.
    EXPECT_EQ (listing.size(), 2 * levels);
    EXPECT_EQ ((int) realPaths.size(), listing.size()) << "no real entry twice";
    EXPECT_LT (elapsed, 1000.0);
}
