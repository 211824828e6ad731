/*
 * Runs runInstallation end to end, with hdiutil mapped to a shell script that logs each call's
 * arguments and answers attach for .dmg files with a given mount point. osascript is mapped to
 * /bin/sh, with a check script that reports the app found and an auto script that reports the
 * process quit. install wraps a job whose callback collects words under a lock and captures the
 * log lines. The tests compare the words, the logged text, and the attach and detach calls read
 * back from the tool log, and they check that zip extraction stays inside its folder.
 */
#include "install/InstallationWorker.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
/** A disk-image tool stand-in: attach answers with the given mount point for .dmg files and fails for anything
    else; every call is written to a log so the test can see what was attached and detached. */
struct ScriptedTools
{
    TempFolder root;
    // Each call to the tool appends its arguments here as one line.
    juce::File toolLog = root / "hdiutil.log";
    // Holds the volumes prefix and the mount points the cases use.
    juce::File volumes = root / "Volumes";

    // Rewrites the tool script with the given mount point built in, so one ScriptedTools can serve
    // any mount point; it also creates the script folder with the check and auto scripts.
    InstallEnvironment environment (const juce::File& mountPoint) const
    {
        const auto tool = root / "hdiutil.sh";
        // The script dispatches on its first two arguments joined by a colon. Attach with a .dmg
        // path answers with the plist form when the third argument is -nobrowse, and with a device
        // line otherwise. Attach of any other file prints a failure, and every other call, detach
        // included, is only logged. The mount point is single-quoted so a name with spaces stays
        // whole.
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
                "esac\n",
            false, false, "\n");

        InstallEnvironment env;
        env.applicationsFolder = root / "Applications";
        env.scriptFolder = root / "Assets";
        env.volumesPrefix = volumes.getFullPathName() + "/";
        // hdiutil runs the written script through /bin/sh, and osascript is /bin/sh itself, so the
        // .scpt files run as shell scripts.
        env.tools =
            ProcessRunner ({ { "hdiutil", { "/bin/sh", tool.getFullPathName() } }, { "osascript", { "/bin/sh" } } });

        env.scriptFolder.createDirectory();
        env.scriptFolder.getChildFile ("check.scpt").replaceWithText ("echo 'app found'\n", false, false, "\n");
        env.scriptFolder.getChildFile ("auto.scpt").replaceWithText ("echo 'process quit'\n", false, false, "\n");
        return env;
    }

    // Returns once at least waitForCount lines are logged, or after 100 tries 50 ms apart (about
    // five seconds) with whatever lines exist by then.
    juce::StringArray calls (int waitForCount) const
    {
        // Detaching is not waited for by the worker, so its line may come a little later.
        juce::StringArray lines;
        for (int i = 0; i < 100; ++i)
        {
            lines.clear();
            // trimEnd and removeEmptyStrings keep a trailing newline from counting as a call.
            lines.addLines (toolLog.loadFileAsString().trimEnd());
            lines.removeEmptyStrings();
            if (lines.size() >= waitForCount)
                break;
            juce::Thread::sleep (50);
        }
        return lines;
    }
};

// Smaller than a runnable bundle: no executable, just the layout of one.
void makeBundle (const juce::File& bundle)
{
    bundle.getChildFile ("Contents/MacOS").createDirectory();
    bundle.getChildFile ("Contents/Info.plist").replaceWithText ("<plist/>");
}

// Entries are stored in the given order, which lets a case put its images out of name order.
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

// Runs one installation, collecting the result words under a local lock and copying the log lines
// captured while it ran.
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
    // The log is read as soon as runInstallation returns.
    run.log = capture.messages();
    return run;
}
} // namespace

// Each case sets up a download and a mount point, runs the whole installation, and checks the
// words, one expected log line, and whether the tool log shows a detach.
TEST (InstallationWorker, EveryPathEndsWithAWordAndDetachesWhereItShould)
{
    struct Case
    {
        const char* what;
        const char* url;
        // The flags choose the download's form and what the mount point holds; autoScriptMissing
        // deletes auto.scpt after the environment has written it.
        bool zipWithImage, zipWithoutImage, mountIsFolder, volumeHasApp, autoScriptMissing;
        juce::StringArray words;
        const char* logged;
        bool detached;
    };

    // The table expects only a .dmg, or a zip holding a .dmg at its top level, to be attached.
    // After an attach it expects a detach whatever the outcome, except in the case with the auto
    // script missing. A zip whose only image lies in a subfolder fails before any attach, so
    // nothing is detached.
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
          false },
    };

    for (const auto& c : cases)
    {
        ScriptedTools tools;
        // The space in "Package Volume" checks that the path keeps its space through the tool's
        // output and the detach arguments.
        const auto mountPoint = tools.volumes.getChildFile ("Package Volume");

        if (c.mountIsFolder)
            mountPoint.createDirectory();
        if (c.volumeHasApp)
            makeBundle (mountPoint.getChildFile ("Tool.app"));

        const auto folder = tools.root / "download";
        folder.createDirectory();
        // The download is named from the URL, for example package.zip.
        const auto download = folder.getChildFile (juce::URL (c.url).getFileName());

        // The image-holding zip lists B-Second.dmg first, yet A-First.dmg is the one expected to
        // be attached.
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

        // Two lines, the attach and then the detach, when a detach is expected; one otherwise.
        const auto calls = tools.calls (c.detached ? 2 : 1);
        // The mount point is logged as written, space included, followed by -force.
        const auto detachLine = "detach " + mountPoint.getFullPathName() + " -force";
        EXPECT_EQ (calls.contains (detachLine), c.detached) << c.what << "\n" << calls.joinIntoString ("\n");

        if (c.zipWithImage)
        {
            // The zip is unpacked into a folder beside it named after it without the extension,
            // and the first call attaches the image from there.
            EXPECT_EQ (calls[0], "attach " + folder.getFullPathName() + "/package/A-First.dmg -nobrowse -plist");
        }
    }
}

// An .iso takes the tool's failure branch; the log must carry the tool's text after "Error
// details:", and the only word must be "Install error".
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

// The zip is written by python3's zipfile module; the link entry's type and mode go in the upper
// 16 bits of external_attr, where zip tools keep Unix mode bits.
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
    // Waits up to ten seconds for the archive to be written before unpacking it.
    python.waitForProcessToFinish (10000);

    const auto image = unpackDiskImage (zip);

    // The extraction folder is download/evil, named after the archive, and the returned path is
    // the one regular image inside it.
    EXPECT_EQ (image, root / "download/evil/Good.dmg");
    // "../escaped.txt", taken from download/evil, would land here.
    EXPECT_FALSE ((root / "download/escaped.txt").exists());
    EXPECT_FALSE ((root / "escaped2.txt").exists());
    // "out" points at the root, so an entry written through it would land here.
    EXPECT_FALSE ((root / "through-link.txt").exists());
}
