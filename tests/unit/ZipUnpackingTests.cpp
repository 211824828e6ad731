/*
 * Exercises unpackZipWithinFolder and unpackDiskImage on archives built on the fly by a Python
 * script, each case in a fresh TempFolder. Each case watches an outside tree with SentinelTree,
 * unpacks, compares the sorted listing of the target folder with the expected entries and requires
 * sentinel.changes() to stay empty. The first test covers names and links that would lead out of
 * the folder, and the second covers oversized, lying or damaged entries on a small tmpfs. The
 * third checks that skipped names reach the log without control characters, and the fourth which
 * download names may get an extraction folder.
 */
#include "catalogue/LogText.h"
#include "install/InstallationWorker.h"
#include "install/ZipUnpacking.h"

#include "LogCapture.h"
#include "SentinelTree.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/mount.h>
#include <sys/statvfs.h>

using namespace vorlan;

namespace fs = std::filesystem;

namespace
{
/** Builds a ZIP with Python's zipfile. The body writes to the archive z and may call link (name, target),
    folder (name), claim (name, size), which makes the central directory declare another size for name,
    blank (name), which makes the central directory give that entry an empty name, damage (name), which
    flips a byte in the middle of that entry's stored content, and rename (name, raw), which gives the entry the
    bytes raw (as long as name) for a name; outside names the sentinel tree's folder. */
void buildZip (const juce::File& zip, const juce::String& body, const juce::File& outside = {})
{
    // After the body runs, the script patches raw bytes: it finds the end-of-central-directory
    // record, reads the directory's start at offset 16, and walks each header by 46 plus its name,
    // extra and comment lengths. claim overwrites the uncompressed size at +24; damage follows the
    // local header offset at +42 and flips the byte halfway into the stored data; rename
    // overwrites the name in both headers, hence the equal-length assert; blank zeroes the name
    // length and adds it to the extra length, so the walk still reaches the next header.
    const auto script =
        "import stat, struct, sys, zipfile\n"
        "path, outside = sys.argv[1], (sys.argv[2:] or [''])[0]\n"
        "claims = {}\n"
        "z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)\n"
        "def link(name, target):\n"
        "    info = zipfile.ZipInfo(name)\n"
        "    info.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
        "    z.writestr(info, target)\n"
        "def folder(name):\n"
        "    info = zipfile.ZipInfo(name)\n"
        "    info.external_attr = ((stat.S_IFDIR | 0o755) << 16) | 0x10\n"
        "    z.writestr(info, '')\n"
        "def claim(name, size):\n"
        "    claims[name.encode()] = size\n"
        "blanks = set()\n"
        "def blank(name):\n"
        "    blanks.add(name.encode())\n"
        "damaged = set()\n"
        "def damage(name):\n"
        "    damaged.add(name.encode())\n"
        "raw_names = {}\n"
        "def rename(name, raw):\n"
        "    assert len(raw) == len(name.encode())\n"
        "    raw_names[name.encode()] = raw\n" +
        body +
        "\nz.close()\n"
        "data = bytearray(open(path, 'rb').read())\n"
        "end = data.rfind(b'PK\\x05\\x06')\n"
        "at = struct.unpack_from('<I', data, end + 16)[0]\n"
        "while data[at:at + 4] == b'PK\\x01\\x02':\n"
        "    n, m, k = struct.unpack_from('<HHH', data, at + 28)\n"
        "    if bytes(data[at + 46:at + 46 + n]) in claims:\n"
        "        struct.pack_into('<I', data, at + 24, claims[bytes(data[at + 46:at + 46 + n])])\n"
        "    if bytes(data[at + 46:at + 46 + n]) in damaged:\n"
        "        local, size = struct.unpack_from('<I', data, at + 42)[0], struct.unpack_from('<I', data, at + 20)[0]\n"
        "        ln, lm = struct.unpack_from('<HH', data, local + 26)\n"
        "        data[local + 30 + ln + lm + size // 2] ^= 0xFF\n"
        "    if bytes(data[at + 46:at + 46 + n]) in raw_names:\n"
        "        raw, local = raw_names[bytes(data[at + 46:at + 46 + n])], struct.unpack_from('<I', data, at + 42)[0]\n"
        "        data[local + 30:local + 30 + n] = data[at + 46:at + 46 + n] = raw\n"
        "    if bytes(data[at + 46:at + 46 + n]) in blanks:\n"
        "        struct.pack_into('<HH', data, at + 28, 0, n + m)\n"
        "        n, m = 0, n + m\n"
        "    at += 46 + n + m + k\n"
        "open(path, 'wb').write(data)\n";

    juce::ChildProcess python;
    // -W ignore keeps Python's warnings, such as the duplicate-name one from writing e.dmg twice,
    // out of the output; an empty outside becomes an empty argument, which the script reads as ''.
    ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", "-W", "ignore", "-c", script,
                                                   zip.getFullPathName(), outside.getFullPathName() }));
    const auto output = python.readAllProcessOutput();
    // A fatal assertion here only returns from buildZip; the calling test carries on.
    ASSERT_EQ (python.getExitCode(), 0u) << output;
}

/** The names sorted and joined, for comparing lists in a readable way. */
juce::String sorted (juce::StringArray names)
{
    // Case-sensitive sort, so the actual and the expected list come out in the same order whatever
    // order the filesystem gives.
    names.sort (false);
    return names.joinIntoString (", ");
}

/** Every entry below folder, links marked with "@" and not entered; sorted. */
juce::String entriesBelow (const juce::File& folder)
{
    juce::StringArray entries;
    const fs::path root (folder.getFullPathName().toStdString());
    std::error_code missing;

    // The non-throwing iterator yields nothing when folder does not exist, so a removed folder
    // lists as an empty string; it does not descend into symlinked directories, so nothing is
    // listed through a planted link.
    for (const auto& entry : fs::recursive_directory_iterator (root, missing))
        entries.add (juce::String (entry.path().lexically_relative (root).string()) + (entry.is_symlink() ? "@" : ""));

    return sorted (entries);
}

/** A tmpfs of the given size, mounted for the life of this object (the tests run as root in the sandbox). */
class SmallFileSystem
{
public:
    SmallFileSystem (const juce::File& mountPoint, const char* size)
        : folder (mountPoint)
    {
        folder.createDirectory();
        // Mounting needs root; on failure mounted stays false and the destructor leaves the folder
        // alone.
        mounted = ::mount ("vorlan-small", folder.getFullPathName().toRawUTF8(), "tmpfs", 0,
                           (juce::String ("size=") + size).toRawUTF8()) == 0;
    }

    ~SmallFileSystem()
    {
        // MNT_DETACH lets the unmount go through even if something inside is still open.
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool isMounted() const noexcept { return mounted; }

    juce::int64 freeBytes() const
    {
        // Value-initialised, so a failed statvfs reports 0 free bytes.
        struct statvfs volume
        {
        };
        ::statvfs (folder.getFullPathName().toRawUTF8(), &volume);
        return (juce::int64) volume.f_bavail * (juce::int64) volume.f_frsize;
    }

private:
    const juce::File folder;
    bool mounted = false;
};
} // namespace

TEST (ZipUnpacking, EntriesStayInsideTheFolderAndNeverPassThroughLinks)
{
    struct Case
    {
        const char* what;
        const char* body;
        // Runs before unpacking to prepare the folder; nullptr leaves it absent.
        std::function<void (const juce::File& folder, const juce::File& outside)> plant;
        juce::StringArray entries; // what the folder holds afterwards
        std::map<juce::String, juce::String> contents;
    };

    // Makes at a symlink to target, replacing anything there; a failed assertion only leaves the
    // lambda.
    const auto link = [] (const juce::File& target, const juce::File& at)
    { ASSERT_TRUE (target.createSymbolicLink (at, true)); };

    // Only Good.dmg survives the first case: parent steps, absolute and '~' names, backslashes,
    // '.' or empty components, a blank name, the root folder and names that are not UTF-8 are all
    // skipped. In the second, link entries are not made as links, so d and up become plain folders
    // and e.dmg a plain file with the later entry's content. In the third, links planted
    // beforehand stay links and nothing is written through or onto them.
    const Case cases[] = {
        { "names that leave the folder",
          "z.writestr('../escaped.txt', 'bad')\n"
          "z.writestr('sub/../../escaped2.txt', 'bad')\n"
          "z.writestr(outside + '/keep.txt', 'bad')\n"
          "z.writestr('~/keep.txt', 'bad')\n"
          "z.writestr('~', 'bad')\n"
          "z.writestr('~.bashrc', 'bad')\n"
          "z.writestr('..\\\\escaped3.txt', 'bad')\n"
          "z.writestr('a/./b.txt', 'bad')\n"
          "z.writestr('a//b.txt', 'bad')\n"
          "z.writestr('blank', 'bad')\n"
          "blank('blank')\n"
          "folder('/')\n"
          "z.writestr('Good.dmg', 'image')\n"
          // Names that are not UTF-8, cut where the framework's decoding runs past the end of the text.
          "z.writestr('lead-at-end', 'bad')\n"
          "rename('lead-at-end', b'lead-at-en\\xf0')\n"
          "z.writestr('cut-three.dmg', 'bad')\n"
          "rename('cut-three.dmg', b'cut-three.\\xe2\\x82g')\n"
          "z.writestr('subx/lead', 'bad')\n"
          "rename('subx/lead', b'sub\\xf4/lead')\n"
          "folder('dir/')\n"
          "rename('dir/', b'di\\xdf/')\n",
          nullptr,
          { "Good.dmg" },
          { { "Good.dmg", "image" } } },
        { "a link entry, then entries through it",
          "link('d', outside)\n"
          "z.writestr('d/keep.txt', 'bad')\n"
          "folder('d/made-outside/')\n"
          "link('e.dmg', outside + '/keep.txt')\n"
          "z.writestr('e.dmg', 'image')\n"
          "link('up', '..')\n"
          "z.writestr('up/escaped.txt', 'bad')\n",
          nullptr,
          { "d", "d/keep.txt", "d/made-outside", "e.dmg", "up", "up/escaped.txt" },
          { { "e.dmg", "image" } } },
        { "links already in the folder",
          "z.writestr('d/keep.txt', 'bad')\n"
          "folder('d/new/')\n"
          "z.writestr('Good.dmg', 'bad')\n"
          "z.writestr('e/notes.txt', 'bad')\n"
          "z.writestr('ok.txt', 'fine')\n",
          [link] (const juce::File& folder, const juce::File& outside)
          {
              // The folder does not exist yet, and the links need it as their parent.
              folder.createDirectory();
              link (outside, folder.getChildFile ("d"));
              link (outside.getChildFile ("keep.txt"), folder.getChildFile ("Good.dmg"));
              link (outside.getChildFile ("Documents"), folder.getChildFile ("e"));
          },
          { "d@", "e@", "Good.dmg@", "ok.txt" },
          { { "ok.txt", "fine" } } },
        { "an ordinary archive over an earlier unpacking",
          "z.writestr('B.dmg', 'second')\n"
          "folder('docs/')\n"
          "z.writestr('docs/read me.txt', 'text')\n"
          "z.writestr('nested/deeper/file.txt', 'deep')\n",
          [] (const juce::File& folder, const juce::File&)
          {
              folder.createDirectory();
              folder.getChildFile ("B.dmg").replaceWithText ("from the first unpacking");
          },
          { "B.dmg", "docs", "docs/read me.txt", "nested", "nested/deeper", "nested/deeper/file.txt" },
          { { "B.dmg", "second" }, { "nested/deeper/file.txt", "deep" } } },
    };

    for (const auto& c : cases)
    {
        TempFolder root;
        // The sentinel watches outside, the same folder the archive's absolute names and links aim
        // at, so any escape shows up in sentinel.changes().
        const SentinelTree sentinel (root / "outside");
        const HomeAndWorkingFolder home (root / "outside");
        const auto zip = root / "download/Package.zip";
        const auto folder = root / "download/Package";
        zip.getParentDirectory().createDirectory();
        buildZip (zip, c.body, root / "outside");

        if (c.plant)
            c.plant (folder, root / "outside");

        const LogCapture log;
        // Skipping entries is not a failure: the call still returns true after dropping every bad
        // name.
        EXPECT_TRUE (unpackZipWithinFolder (zip, folder)) << c.what;

        EXPECT_EQ (entriesBelow (folder), sorted (c.entries)) << c.what;
        for (const auto& [path, content] : c.contents)
            EXPECT_EQ (folder.getChildFile (path).loadFileAsString(), content) << c.what << ": " << path;

        // Nothing beside the folder either.
        juce::StringArray everything { "Package", "Package.zip" };
        // The expected entries under Package/, plus the folder and the zip, must be all the
        // download folder holds.
        for (const auto& entry : c.entries)
            everything.add ("Package/" + entry);
        EXPECT_EQ (entriesBelow (root / "download"), sorted (everything)) << c.what;
        EXPECT_EQ (sentinel.changes(), "") << c.what;
    }
}

TEST (ZipUnpacking, ArchiveBombsAreStoppedAndLeaveNothingBehind)
{
    struct Case
    {
        const char* what;
        const char* body;
        // Whether the call should return true; when false, logged is a substring the captured log
        // must contain.
        bool unpacks;
        const char* logged;
    };

    // Sizes are set against the 32 MiB tmpfs: 64 MiB of zeros deflates to a small archive yet
    // declares more than fits; 40 MiB claimed as 1 MiB overruns its declaration; 1 MiB claimed as
    // 4 MiB falls short. The damaged entries are stored, so the flipped byte lands in plain
    // content and only the CRC-32 can catch it. The long path has 20 components of 250 characters,
    // over 5000 characters, beyond Linux's 4096-byte PATH_MAX.
    const Case cases[] = {
        { "declares more than fits", "z.writestr('a.txt', 'small')\nz.writestr('big.dmg', bytes(64 << 20))\n", false,
          "<unpackZipWithinFolder> Not enough free space for " },
        { "grows past its declared size",
          "z.writestr('a.txt', 'small')\nz.writestr('bomb.dmg', bytes(40 << 20))\nclaim('bomb.dmg', 1 << 20)\n", false,
          "<unpackZipWithinFolder> \"bomb.dmg\" is larger than it declares" },
        { "ends before its declared size",
          "z.writestr('a.txt', 'small')\nz.writestr('short.dmg', bytes(1 << 20))\nclaim('short.dmg', 4 << 20)\n", false,
          "<unpackZipWithinFolder> \"short.dmg\" ends before its declared size" },
        { "damaged content of the declared size",
          "z.writestr('a.txt', 'small')\nz.writestr('bad.dmg', bytes(range(256)) * 4096, zipfile.ZIP_STORED)\n"
          "damage('bad.dmg')\n",
          false, "<unpackZipWithinFolder> \"bad.dmg\" is damaged: its content does not match its CRC-32" },
        { "damaged after a path longer than any the system looks up whole",
          "z.writestr('/'.join(['p' * 250] * 20) + '/deep.txt', 'deep')\n"
          "z.writestr('bad.dmg', bytes(range(256)) * 4096, zipfile.ZIP_STORED)\ndamage('bad.dmg')\n",
          false, "<unpackZipWithinFolder> \"bad.dmg\" is damaged" },
        { "a name with a NUL in it",
          "z.writestr('Good.dmg', 'image')\nz.writestr('Good.dmgX/../a.txt', 'bad')\n"
          "rename('Good.dmgX/../a.txt', b'Good.dmg\\x00/../a.txt')\n",
          false, "<unpackZipWithinFolder> Cannot read the checksums of \"Package.zip\"" },
        { "fits", "z.writestr('a.txt', 'small')\nz.writestr('image.dmg', bytes(4 << 20))\n", true, nullptr },
    };

    for (const auto& c : cases)
    {
        TempFolder root;
        const SentinelTree sentinel (root / "outside");
        const SmallFileSystem disk (root / "disk", "32m");
        // A fatal failure here ends the whole test, since every case needs the mount.
        ASSERT_TRUE (disk.isMounted()) << "the unit tests need the sandbox's root to mount a tmpfs";

        const auto zip = root / "disk/Package.zip";
        const auto folder = root / "disk/Package";
        buildZip (zip, c.body);
        // Measured after the zip is written, so the archive's own size is not counted.
        const auto freeBefore = disk.freeBytes();

        const LogCapture log;
        EXPECT_EQ (unpackZipWithinFolder (zip, folder), c.unpacks) << c.what;

        if (c.unpacks)
        {
            EXPECT_EQ (folder.getChildFile ("image.dmg").getSize(), 4 << 20) << c.what;
            EXPECT_EQ (folder.getChildFile ("a.txt").loadFileAsString(), "small") << c.what;
        }
        else
        {
            // A refused archive must leave no folder behind and no space used: free space may not
            // drop below its level before the call.
            EXPECT_FALSE (folder.exists()) << c.what << ": the partial output must go";
            EXPECT_GE (disk.freeBytes(), freeBefore) << c.what;
            EXPECT_TRUE (log.messages().joinIntoString ("\n").contains (c.logged))
                << c.what << "\n"
                << log.messages().joinIntoString ("\n");
        }

        EXPECT_EQ (sentinel.changes(), "") << c.what;
    }
}

TEST (ZipUnpacking, EntryNamesReachTheLogAsOneLineEach)
{
    TempFolder root;
    const auto zip = root / "download/Package.zip";
    zip.getParentDirectory().createDirectory();
    // Shaped like a whole log line, so a name whose line break reached the log would add a forged
    // entry.
    const juce::String forged = "[2026-12-13 09:00:00] <handleDownloadResult> forged";
    // The C++ text doubles each backslash, so Python sees escapes and the names really hold a
    // newline, CR LF, a U+2028 separator, a bell and an escape sequence; the cut name ends in two
    // bytes of a three-byte UTF-8 sequence, renamed over the equally long 'XX'.
    buildZip (zip, "link('link\\n" + forged +
                       "', '/etc')\n"
                       "z.writestr('plain\\r\\n" +
                       forged +
                       "', 'x')\n"
                       "z.writestr('cut\\n" +
                       forged +
                       "XX', 'x')\n"
                       "rename('cut\\n" +
                       forged + "XX', b'cut\\n" + forged +
                       "\\xe2\\x82')\n"
                       "z.writestr('sep\\u2028" +
                       forged +
                       "', 'x')\n"
                       "z.writestr('bell\\x07\\x1b[2J.dmg', 'x')\n"
                       "z.writestr('Good.dmg', 'image')\n");

    const LogCapture log;
    EXPECT_TRUE (unpackZipWithinFolder (zip, root / "download/Package"));

    const auto messages = log.messages();
    // Five bad names and exactly five messages: each skip is logged once, in one piece, and
    // Good.dmg logs nothing.
    EXPECT_EQ (messages.size(), 5) << messages.joinIntoString ("\n");

    for (const auto& message : messages)
    {
        EXPECT_TRUE (message.startsWith ("<unpackZipWithinFolder> Skipped ")) << message;

        // Every character of each message is checked, so a control character anywhere fails.
        for (auto p = message.getCharPointer(); ! p.isEmpty(); ++p)
            EXPECT_FALSE (isControlCharacter (*p)) << message;
    }
}

TEST (ZipUnpacking, ExtractionFolderIsAPlainChildOfTheDownloadFolder)
{
    // Download names that the monitor lets through or refuses alike: the worker checks its own folder name.
    const std::pair<const char*, bool> cases[] = {
        { "Package.zip", true }, { ".zip", false }, { "..zip", false }, { "~.zip", false }, { "Packagezip", false },
    };

    // Names with an empty, '.' or '~' stem, or without a '.zip' ending, must give an empty File
    // and leave only the archive in the download folder.
    for (const auto& [name, unpacks] : cases)
    {
        TempFolder root;
        const SentinelTree sentinel (root / "outside");
        const HomeAndWorkingFolder home (root / "outside");
        const auto download = root / "download";
        download.createDirectory();
        // Not getChildFile, which would take "~.zip" as a path from the home folder.
        const juce::File zip (download.getFullPathName() + "/" + name);
        buildZip (zip, "z.writestr('Good.dmg', 'image')\nz.writestr('.bashrc', 'bad')\n");

        const LogCapture log;
        // unpackDiskImage chooses the extraction folder from the zip's name and returns the
        // unpacked image, or an empty File when it refuses.
        const auto image = unpackDiskImage (zip);

        if (unpacks)
        {
            EXPECT_EQ (image, download.getChildFile ("Package/Good.dmg")) << name;
        }
        else
        {
            EXPECT_EQ (image, juce::File()) << name;
            EXPECT_EQ (entriesBelow (download), name) << name;
        }

        EXPECT_EQ (sentinel.changes(), "") << name;
    }
}
