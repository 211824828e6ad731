/*
 * Checks copyBundle and installFoundApplications against five kinds of layout: links in the
 * destination, destinations inside the source, the modes the copies get, links inside a bundle,
 * and byte-exact copies within one file system and across two. Each test builds a scratch tree
 * with Bench, TempFolder or SentinelTree and lays out source bundles with makeBundle or by hand.
 * It then copies and inspects the result with link-aware checks such as isSymbolicLink and lstat.
 * Cases sit in tables walked by one loop, and every expectation streams the case's name, so a
 * failure says which layout broke.
 */
#include "install/ApplicationInstaller.h"
#include "install/BundleCopy.h"
#include "install/VolumeListing.h"

#include "InstallBench.h"
#include "LogCapture.h"
#include "SentinelTree.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorlan;
using namespace vorlan::testing;

TEST (BundleCopy, LinksInTheDestinationAreReplacedNotFollowed)
{
    // Each case's layout plants links into the volume, the not-yet-installed destination or both,
    // pointing into the outside tree; bundles is both how many Sonwick.app bundles go on the
    // volume and how many words the job must collect.
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& volume, const juce::File& installed, const juce::File& outside)> layout;
        int bundles; // Sonwick.app bundles on the volume
    };

    // The parent is created first because symlink fails when the link's folder is missing; an
    // ASSERT inside the lambda returns only from the lambda, so a failed link is reported but the
    // case goes on.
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
              // If the installed Resources were A's link left in place, B's keep.txt and new.txt
              // would be written through it into the outside tree.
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
        // Every link target lies under this tree, so an empty changes() afterwards shows that no
        // write went through a link.
        const SentinelTree sentinel (bench.root / "outside");
        const auto installed = bench.environment.applicationsFolder.getChildFile ("Sonwick.app");

        if (c.bundles == 1)
            makeBundle (bench.volume.getChildFile ("Sonwick.app"), "Sonwick");
        else
            for (const auto* folder : { "A", "B" })
                makeBundle (bench.volume.getChildFile (folder).getChildFile ("Sonwick.app"), "Sonwick");

        c.layout (bench.volume, installed, bench.root / "outside");
        writeScript (bench.environment.scriptFolder, "check", appFound);

        Words words;
        const LogCapture log;
        EXPECT_TRUE (installFoundApplications (bench.job (words), listVolume (bench.volume), bench.environment))
            << c.what;
        // One word per bundle: with two bundles, both are installed to the same Sonwick.app.
        EXPECT_EQ (words.words.size(), c.bundles) << c.what;
        EXPECT_EQ (sentinel.changes(), "") << c.what;

        // Each spot that held a link must now be a real entry, and the plist must hold the name
        // given to makeBundle, not text read through a link.
        EXPECT_FALSE (installed.isSymbolicLink()) << c.what;
        EXPECT_FALSE (installed.getChildFile ("Contents/MacOS").isSymbolicLink()) << c.what;
        EXPECT_FALSE (installed.getChildFile ("Contents/Info.plist").isSymbolicLink()) << c.what;
        EXPECT_TRUE (installed.getChildFile ("Contents/MacOS/Sonwick").existsAsFile()) << c.what;
        EXPECT_TRUE (installed.getChildFile ("Contents/Info.plist").loadFileAsString().contains ("Sonwick")) << c.what;

        // Only the two-bundle case wrote Resources/new.txt; reading "created" shows that B's files
        // landed in a real folder.
        if (c.bundles == 2)
        {
            EXPECT_FALSE (installed.getChildFile ("Contents/Resources").isSymbolicLink()) << c.what;
            EXPECT_EQ (installed.getChildFile ("Contents/Resources/new.txt").loadFileAsString(), "created") << c.what;
        }
    }
}

// copyBundle must refuse a destination that is the source or lies inside it, also when the path
// reaches the source only through a link, and it must leave the source as it was.
TEST (BundleCopy, RefusesADestinationInsideTheSource)
{
    TempFolder root;
    const auto source = root / "Volume/Tool.app";
    makeBundle (source);
    // root/Through becomes a link to the source, so a path under it points into the source only
    // once the link is resolved.
    ASSERT_TRUE (source.createSymbolicLink (root / "Through", true));

    const std::pair<const char*, juce::File> cases[] = {
        { "the source itself", source },
        { "a folder in the source", source.getChildFile ("Contents/Copy.app") },
        { "a folder in the source, reached through a link", root / "Through/Contents/Copy.app" },
    };

    for (const auto& [what, destination] : cases)
    {
        // Counting every entry in the source before and after catches a refused copy that still
        // created or removed something there.
        const auto before = source.findChildFiles (juce::File::findFilesAndDirectories, true).size();
        EXPECT_FALSE (copyBundle (source, destination)) << what;
        EXPECT_EQ (source.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before) << what;
    }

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

    // The umask is pinned so that the expected modes do not depend on the runner's mask; it is
    // restored only after both copies.
    const auto previousMask = ::umask (022);
    TempFolder root;
    const auto source = root / "Volume/Tool.app";
    makeBundle (source);

    // Resources already exists as the parent of ro.txt, which the table lists before it, so the
    // exists check keeps it a folder instead of writing it as a text file.
    for (const auto& [path, from, to] : cases)
    {
        const auto file = source.getChildFile (path);
        file.getParentDirectory().createDirectory();
        if (! file.exists())
            file.replaceWithText ("content");
    }

    // Modes are set only once every entry exists, so Resources at 0555 cannot stop anything being
    // created inside it.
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
        // lstat reads the entry itself, and the 07777 mask keeps the permission and set-id bits
        // while dropping the file type, so the setuid source at 04755 must read back as 0755.
        ASSERT_EQ (::lstat (copy.getChildFile (path).getFullPathName().toRawUTF8(), &status), 0) << path;
        EXPECT_EQ (status.st_mode & 07777, to) << path;
    }
}

// Links whose target stays inside the bundle are copied as links; links that leave it, as written
// or after following other links, are not copied at all.
TEST (BundleCopy, LinksInsideTheBundleAreKeptLinksOutOfItLeftOut)
{
    TempFolder folder;
    const auto outside = folder / "outside";
    outside.getChildFile ("secret").create();
    outside.getChildFile ("secret").replaceWithText ("outside the bundle");
    const auto bundle = folder / "volume/Thing.app";
    bundle.getChildFile ("Contents/Versions/A/data").create();
    bundle.getChildFile ("Contents/Versions/A/data").replaceWithText ("inside");

    struct Case
    {
        const char* link; // inside the bundle
        juce::String target;
        bool kept;
    };

    // Relative targets resolve from the link's folder: climbing, in Contents, goes up to the
    // bundle, the volume and the test folder, then into outside; through reads as
    // Contents/outside/secret by text alone, but top is the bundle itself, so its two .. reach the
    // test folder and then outside/secret.
    const Case cases[] = {
        { "Contents/Versions/Current", "A", true },
        { "Contents/data", "Versions/A/data", true },
        { "Contents/absolute", outside.getFullPathName(), false },
        { "Contents/climbing", "../../../outside", false },
        { "Contents/Versions/sneaky", "A/../../../..", false },
        // Inside as written, outside once "top" is followed: it leads to the bundle itself, and ".." climbs on.
        { "Contents/Versions/top", "../..", true },
        { "Contents/Versions/through", "top/../../outside/secret", false },
    };

    // symlink stores each target exactly as written, relative or absolute, so the copy is judged
    // on the raw text.
    for (const auto& c : cases)
        ASSERT_EQ (::symlink (c.target.toRawUTF8(), bundle.getChildFile (c.link).getFullPathName().toRawUTF8()), 0)
            << c.link;

    const auto copy = folder / "Applications/Thing.app";
    ASSERT_TRUE (copyBundle (bundle, copy));

    for (const auto& c : cases)
    {
        const auto copied = copy.getChildFile (c.link);
        // A dropped link leaves nothing behind: exists() is false for a dangling link, so
        // isSymbolicLink is checked as well.
        EXPECT_EQ (copied.isSymbolicLink(), c.kept) << c.link;
        EXPECT_EQ (copied.exists() || copied.isSymbolicLink(), c.kept) << c.link;
    }

    // Reading through the kept relative link reaches the copied Versions/A/data, so relative
    // targets still resolve within the copy.
    EXPECT_EQ (copy.getChildFile ("Contents/data").loadFileAsString(), "inside");
}

// 0 and 1 are the edge sizes, 65535 to 65537 straddle 65536 by one byte each way, and 3 MiB plus 7
// takes many reads and ends on a partial one.
TEST (BundleCopy, FilesArriveByteForByteOnTheSameAndAnotherFileSystem)
{
    // The kernel copies within one file system; across two (a RAM disk here) it refuses and the bytes are read
    // and written instead. Sizes around the read buffer's.
    const int sizes[] = { 0, 1, 65535, 65536, 65537, 3 * 1024 * 1024 + 7 };

    TempFolder destinationRoot;
    TempFolder sameSystem;
    std::vector<juce::File> sourceRoots { sameSystem.get() };

    // A fresh folder under /dev/shm, a RAM-backed file system on Linux, becomes a second source
    // only when its device id differs from the destination's, so the cross-file-system path is
    // really taken.
    const auto ramDisk = juce::File ("/dev/shm").getNonexistentChildFile ("vorlan-test", "", false);
    struct stat disk
    {
    }, ram {};

    if (ramDisk.createDirectory().wasOk() && ::stat (ramDisk.getFullPathName().toRawUTF8(), &ram) == 0 &&
        ::stat (destinationRoot.get().getFullPathName().toRawUTF8(), &disk) == 0 && ram.st_dev != disk.st_dev)
        sourceRoots.push_back (ramDisk);

    juce::Random random (42);

    for (size_t r = 0; r < sourceRoots.size(); ++r)
    {
        const auto& root = sourceRoots[r];
        const auto bundle = root.getChildFile ("Tool.app");
        std::vector<juce::MemoryBlock> contents;

        for (const auto size : sizes)
        {
            juce::MemoryBlock bytes ((size_t) size);
            random.fillBitsRandomly (bytes.getData(), bytes.getSize());
            const auto file = bundle.getChildFile ("Contents/Resources/f" + juce::String (size));
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            contents.push_back (std::move (bytes));
        }

        const auto copy = destinationRoot / ("Applications" + juce::String ((int) r) + "/Tool.app");
        ASSERT_TRUE (copyBundle (bundle, copy)) << root.getFullPathName();

        for (size_t i = 0; i < contents.size(); ++i)
        {
            juce::MemoryBlock copied;
            copy.getChildFile ("Contents/Resources/f" + juce::String (sizes[i])).loadFileAsData (copied);
            // Not MemoryBlock's ==, which hands memcmp the null data of an empty block.
            EXPECT_TRUE (
                copied.getSize() == contents[i].getSize() &&
                (copied.isEmpty() || std::memcmp (copied.getData(), contents[i].getData(), copied.getSize()) == 0))
                << root.getFullPathName() << " size " << sizes[i];
        }
    }

    // With only one source root the count check fails, stating that the read-and-write path went
    // untested.
    ramDisk.deleteRecursively();
    EXPECT_EQ (sourceRoots.size(), 2u) << "no second file system to copy from: only the kernel's copy was tried";
}
