#include "install/InstallationWorker.h"
#include "install/WorkerThreads.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace vorlan;

namespace
{
/** A disk-image tool stand-in: attach answers with the given mount point for .dmg files and fails for anything
    else; every call is written to a log so the test can see what was attached and detached. */
struct ScriptedTools
{
    TempFolder root;
    juce::File toolLog = root / "hdiutil.log";
    juce::File volumes = root / "Volumes";

    InstallEnvironment environment (const juce::File& mountPoint) const
    {
        const auto tool = root / "hdiutil.sh";
        tool.replaceWithText (
            "log='" + toolLog.getFullPathName() +
                "'\n"
                "echo \"$*\" >> \"$log\"\n"
                "case \"$1:$2\" in\n"
                "attach:*.dmg)\n"
                "  if [ \"$3\" = -nobrowse ]; then\n"
                "    printf '<plist><dict><key>mount-point</key>\\n<string>%s</string></dict></plist>\\n' '" +
                mountPoint.getFullPathName() +
                "'\n"
                "  else printf '/dev/disk4\\t%s\\n' '" +
                mountPoint.getFullPathName() +
                "'; fi ;;\n"
                "attach:*) echo 'hdiutil: attach failed - image not recognized' ;;\n"
                "detach:*) rm -r \"$2\" ;;\n"
                "esac\n",
            false, false, "\n");

        InstallEnvironment env;
        env.applicationsFolder = root / "Applications";
        env.scriptFolder = root / "Assets";
        env.volumesPrefix = volumes.getFullPathName() + "/";
        env.tools =
            ProcessRunner ({ { "hdiutil", { "/bin/sh", tool.getFullPathName() } }, { "osascript", { "/bin/sh" } } });

        env.scriptFolder.createDirectory();
        env.scriptFolder.getChildFile ("check.scpt").replaceWithText ("echo 'app found'\n", false, false, "\n");
        env.scriptFolder.getChildFile ("auto.scpt").replaceWithText ("echo 'process quit'\n", false, false, "\n");
        return env;
    }

    /** The tool's calls so far; the worker waits for each, so all are here once it has returned. */
    juce::StringArray calls() const
    {
        juce::StringArray lines;
        lines.addLines (toolLog.loadFileAsString().trimEnd());
        lines.removeEmptyStrings();
        return lines;
    }
};

void makeBundle (const juce::File& bundle)
{
    bundle.getChildFile ("Contents/MacOS").createDirectory();
    bundle.getChildFile ("Contents/Info.plist").replaceWithText ("<plist/>");
}

void makeZip (const juce::File& zip, const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, content] : entries)
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 0, name,
                          juce::Time::getCurrentTime());
    juce::FileOutputStream out (zip);
    builder.writeToStream (out, nullptr);
}

struct Run
{
    juce::StringArray words, log;
};

Run install (const juce::String& url, const juce::File& download, const InstallEnvironment& environment)
{
    std::mutex mutex;
    Run run;
    LogCapture capture;
    runInstallation ({ juce::URL (url), download,
                       [&] (juce::String word)
                       {
                           const std::lock_guard<std::mutex> lock (mutex);
                           run.words.add (word);
                       } },
                     environment);
    run.log = capture.messages();
    return run;
}
} // namespace

TEST (InstallationWorker, EveryPathEndsWithAWordAndDetachesWhereItShould)
{
    struct Case
    {
        const char* what;
        const char* url;
        bool zipWithImage, zipWithoutImage, mountIsFolder, volumeHasApp, autoScriptMissing;
        juce::StringArray words;
        const char* logged;
        bool detached;
    };

    const Case cases[] = {
        { "disk image with an app",
          "https://h/p/package.dmg",
          false,
          false,
          true,
          true,
          false,
          { "App found" },
          "<handleDownloadResult> Successfully mounted at: ",
          true },
        { "zip holding a disk image",
          "https://h/p/package.zip",
          true,
          false,
          true,
          true,
          false,
          { "App found" },
          "<handleDownloadResult> Detected ZIP file: package.zip",
          true },
        { "zip without a disk image",
          "https://h/p/package.zip",
          false,
          true,
          true,
          true,
          false,
          { "Install error" },
          "<handleDownloadResult> decompression failed!",
          false },
        { "mount point is no folder",
          "https://h/p/package.dmg",
          false,
          false,
          false,
          false,
          false,
          { "Install error" },
          "<handleDownloadResult> Mounted path is not a directory!",
          true },
        { "empty volume",
          "https://h/p/package.dmg",
          false,
          false,
          true,
          false,
          false,
          { "Install error" },
          "<handleDownloadResult> Unmounted successfully",
          true },
        { "installation stopped early",
          "https://h/p/package.dmg",
          false,
          false,
          true,
          true,
          true,
          { "Install error" },
          "auto script not found!",
          true },
    };

    for (const auto& c : cases)
    {
        ScriptedTools tools;
        const auto mountPoint = tools.volumes.getChildFile ("Package Volume");

        if (c.mountIsFolder)
            mountPoint.createDirectory();
        if (c.volumeHasApp)
            makeBundle (mountPoint.getChildFile ("Tool.app"));

        const auto folder = tools.root / "download";
        folder.createDirectory();
        const auto download = folder.getChildFile (juce::URL (c.url).getFileName());

        if (c.zipWithImage)
            makeZip (download, { { "B-Second.dmg", "second image" }, { "A-First.dmg", "image" } });
        else if (c.zipWithoutImage)
            makeZip (download, { { "inner/Package.dmg", "image in a subfolder" } });
        else
            download.replaceWithText ("image");

        auto environment = tools.environment (mountPoint);
        if (c.autoScriptMissing)
            environment.scriptFolder.getChildFile ("auto.scpt").deleteFile();

        const auto run = install (c.url, download, environment);

        EXPECT_EQ (run.words, c.words) << c.what;
        EXPECT_TRUE (run.log.joinIntoString ("\n").contains (c.logged)) << c.what << "\n"
                                                                        << run.log.joinIntoString ("\n");

        const auto calls = tools.calls();
        const auto detachLine = "detach " + mountPoint.getFullPathName() + " -force";
        EXPECT_EQ (calls.contains (detachLine), c.detached) << c.what << "\n" << calls.joinIntoString ("\n");

        if (c.zipWithImage)
        {
            EXPECT_EQ (calls[0], "attach " + folder.getFullPathName() + "/package/A-First.dmg -nobrowse -plist");
        }
    }
}

TEST (InstallationWorker, FailedAttachLogsTheToolsDetails)
{
    ScriptedTools tools;
    const auto download = tools.root / "package.iso";
    download.replaceWithText ("not an image");

    const auto run = install ("https://h/package.iso", download, tools.environment (tools.volumes.getChildFile ("X")));

    EXPECT_TRUE (run.log.contains ("<handleDownloadResult> Failed to mount DMG"));
    EXPECT_TRUE (
        run.log.contains ("<handleDownloadResult> Error details:\nhdiutil: attach failed - image not recognized\n"));
    EXPECT_EQ (run.words, juce::StringArray ("Install error"));
}

TEST (InstallationWorker, UnpackingStaysInsideTheExtractionFolder)
{
    TempFolder root;
    const auto zip = root / "download/evil.zip";
    zip.getParentDirectory().createDirectory();

    // Entries climbing out with "../", and a link leading out followed by an entry written through it.
    const auto script = "import zipfile, stat\n"
                        "z = zipfile.ZipFile('" +
                        zip.getFullPathName() +
                        "', 'w')\n"
                        "z.writestr('../escaped.txt', 'bad')\n"
                        "z.writestr('sub/../../escaped2.txt', 'bad')\n"
                        "link = zipfile.ZipInfo('out')\n"
                        "link.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
                        "z.writestr(link, '" +
                        root.get().getFullPathName() +
                        "')\n"
                        "z.writestr('out/through-link.txt', 'bad')\n"
                        "z.writestr('Good.dmg', 'image')\n"
                        "z.close()\n";
    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", "-c", script }));
    python.waitForProcessToFinish (10000);

    const auto image = unpackDiskImage (zip);

    EXPECT_EQ (image, root / "download/evil/Good.dmg");
    EXPECT_FALSE ((root / "download/escaped.txt").exists());
    EXPECT_FALSE ((root / "escaped2.txt").exists());
    EXPECT_FALSE ((root / "through-link.txt").exists());
}

namespace
{
/** An ISO 9660 image (which the disk-image stand-in attaches like a disk image) labelled label, holding one
    application bundle. */
juce::File makeImage (const juce::File& image, const juce::String& label)
{
    const auto source = image.getSiblingFile (image.getFileNameWithoutExtension() + "-source");
    makeBundle (source.getChildFile ("Tool.app"));

    juce::ChildProcess genisoimage;
    genisoimage.start (juce::StringArray { "genisoimage", "-quiet", "-R", "-V", label, "-o", image.getFullPathName(),
                                           source.getFullPathName() });
    genisoimage.waitForProcessToFinish (30000);
    return image;
}

/** The real disk-image stand-in attaching into volumes, and scripts that find every application. */
InstallEnvironment realToolEnvironment (const juce::File& root, const juce::File& volumes)
{
    InstallEnvironment env;
    env.applicationsFolder = root.getChildFile ("Applications");
    env.scriptFolder = root.getChildFile ("Assets");
    env.volumesPrefix = volumes.getFullPathName() + "/";
    env.tools = ProcessRunner (
        { { "hdiutil", { VORLAN_HDIUTIL, "--volumes", volumes.getFullPathName() } }, { "osascript", { "/bin/sh" } } });

    volumes.createDirectory();
    env.scriptFolder.createDirectory();
    env.scriptFolder.getChildFile ("check.scpt").replaceWithText ("echo 'app found'\n", false, false, "\n");
    env.scriptFolder.getChildFile ("auto.scpt").replaceWithText ("echo 'process quit'\n", false, false, "\n");
    return env;
}

int count (const juce::StringArray& lines, const juce::String& line)
{
    int n = 0;
    for (const auto& l : lines)
        n += l == line ? 1 : 0;
    return n;
}
} // namespace

TEST (InstallationWorker, RealToolVolumesAreDetachedOnceWhateverTheirNames)
{
    struct Case
    {
        const char* what;
        const char* cacheName; // the folder holding the volumes folder
        const char* label;     // empty: the download is no disk image
        juce::StringArray words;
        bool mounted;
    };

    const Case cases[] = {
        { "plain names", "cache", "Sonwick", { "App found" }, true },
        { "an & in the volume name", "cache", "Sonwick & Co", { "App found" }, true },
        { "an & and entities in the cache path", "cache & <more>", "Sonwick", { "App found" }, true },
        { "not a disk image", "cache", "", { "Install error" }, false },
    };

    for (const auto& c : cases)
    {
        TempFolder root;
        const auto volumes = root / (juce::String (c.cacheName) + "/Volumes");
        const auto environment = realToolEnvironment (root.get(), volumes);
        const auto download = root / "download/package.dmg";
        download.getParentDirectory().createDirectory();

        if (juce::String (c.label).isNotEmpty())
            ASSERT_TRUE (makeImage (download, c.label).existsAsFile()) << c.what;
        else
            download.replaceWithText ("not an image");

        const auto run = install ("https://h/p/package.dmg", download, environment);
        const auto mountPoint = volumes.getChildFile (c.label).getFullPathName();
        const auto joined = run.log.joinIntoString ("\n");

        EXPECT_EQ (run.words, c.words) << c.what << "\n" << joined;
        EXPECT_EQ (count (run.log, "<handleDownloadResult> Successfully mounted at: " + mountPoint), c.mounted ? 1 : 0)
            << c.what << "\n"
            << joined;
        EXPECT_EQ (count (run.log, "<handleDownloadResult> Unmounted successfully"), c.mounted ? 1 : 0)
            << c.what << "\n"
            << joined;
        EXPECT_FALSE (run.log.contains ("<handleDownloadResult> Mounted path is not a directory!")) << c.what;
        EXPECT_TRUE (
            volumes.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no)
                .isEmpty())
            << c.what << ": a volume stayed attached";
    }
}

TEST (InstallationWorker, DetachIsReportedOnlyWhenItWorkedAndTheDetailsCopyIsNotLeft)
{
    struct Case
    {
        const char* what;
        bool plistReadable, detachWorks;
        const char* logged;
        const char* notLogged;
    };

    const Case cases[] = {
        { "detach fails", true, false, "<handleDownloadResult> Failed to unmount",
          "<handleDownloadResult> Unmounted successfully" },
        { "only the plain attach is understood", false, true, "<handleDownloadResult> Unmounted successfully",
          "<handleDownloadResult> Failed to unmount" },
    };

    for (const auto& c : cases)
    {
        TempFolder root;
        const auto volumes = root / "Volumes";
        volumes.createDirectory();
        const auto toolLog = root / "hdiutil.log";
        const auto tool = root / "hdiutil.sh";

        // Attach really makes a volume folder (a second one gets " 1"), detach really removes it or fails.
        tool.replaceWithText (
            "echo \"$*\" >> '" + toolLog.getFullPathName() + "'\n" + "volumes='" + volumes.getFullPathName() + "'\n" +
                "case \"$1\" in\n"
                "attach)\n"
                "  v=\"$volumes/Vol\"; [ -e \"$v\" ] && v=\"$volumes/Vol 1\"; mkdir \"$v\"\n"
                "  if [ \"$3\" = -nobrowse ]; then\n" +
                (c.plistReadable
                     ? "    printf '<plist><dict><key>mount-point</key><string>%s</string></dict></plist>\\n' \"$v\"\n"
                     : "    printf '<plist><dict><key>mount-point</key><string>%s</string>\\n' \"$v\"\n") +
                "  else printf '/dev/disk4s1\\tApple_HFS\\t%s\\n' \"$v\"; fi ;;\n"
                "detach)\n" +
                (c.detachWorks ? "  rm -r \"$2\" ;;\n"
                               : "  echo 'hdiutil: detach failed - resource busy'; exit 16 ;;\n") +
                "esac\n",
            false, false, "\n");

        auto environment = realToolEnvironment (root.get(), volumes);
        environment.tools =
            ProcessRunner ({ { "hdiutil", { "/bin/sh", tool.getFullPathName() } }, { "osascript", { "/bin/sh" } } });
        (root / "Volumes").createDirectory();

        const auto download = root / "download/package.dmg";
        download.getParentDirectory().createDirectory();
        download.replaceWithText ("image");

        const auto run = install ("https://h/p/package.dmg", download, environment);
        const auto joined = run.log.joinIntoString ("\n");

        EXPECT_TRUE (run.log.contains (c.logged)) << c.what << "\n" << joined;
        EXPECT_FALSE (run.log.contains (c.notLogged)) << c.what << "\n" << joined;

        juce::StringArray calls;
        calls.addLines (toolLog.loadFileAsString().trimEnd());
        const auto attached = volumes.getChildFile (c.plistReadable ? "Vol" : "Vol 1").getFullPathName();
        EXPECT_EQ (count (calls, "detach " + attached + " -force"), 1) << c.what << "\n" << calls.joinIntoString ("\n");

        if (! c.plistReadable)
        {
            // The copy the details run attached is gone; the one attached first could not be read, so it stays.
            EXPECT_FALSE (volumes.getChildFile ("Vol 1").exists()) << c.what;
            EXPECT_TRUE (run.log.contains ("<handleDownloadResult> Failed to mount DMG")) << c.what;
        }
    }
}

TEST (InstallationWorker, QuittingDuringUnpackingWaitsForTheWorkerAndAttachesNothing)
{
    ScriptedTools tools;
    const auto mountPoint = tools.volumes.getChildFile ("Package Volume");
    mountPoint.createDirectory();
    const auto environment = tools.environment (mountPoint);

    // Large enough that unpacking takes a while; compressed zeros keep the archive itself small.
    const auto download = tools.root / "download/package.zip";
    download.getParentDirectory().createDirectory();
    juce::ChildProcess python;
    ASSERT_TRUE (
        python.start (juce::StringArray { "/usr/bin/python3", "-c",
                                          "import sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                          "    for i in range(150): z.writestr('filler-%d.bin' % i, bytes(1 << 20))\n"
                                          "    z.writestr('Package.dmg', 'image')\n",
                                          download.getFullPathName() }));
    python.waitForProcessToFinish (60000);
    ASSERT_TRUE (download.existsAsFile());

    WorkerThreads threads;
    std::atomic<int> words { 0 };
    ASSERT_TRUE (
        startInstallation ({ juce::URL ("https://h/p/package.zip"), download, [&] (juce::String) { ++words; } },
                           threads, [environment] { return environment; }));

    const auto extraction = tools.root / "download/package";
    while (! extraction.getChildFile ("filler-0.bin").exists())
        std::this_thread::yield();

    EXPECT_TRUE (threads.cancelAndWait (std::chrono::seconds (60)));
    EXPECT_EQ (threads.running(), 0);

    // What the program does next at quit: remove the download folder. Nothing may bring it back.
    download.getParentDirectory().deleteRecursively();
    juce::Thread::sleep (300);
    EXPECT_FALSE (download.getParentDirectory().exists());
    EXPECT_FALSE (tools.toolLog.exists()) << "attached after the quit:\n" << tools.toolLog.loadFileAsString();
    EXPECT_EQ (words.load(), 1);
}
