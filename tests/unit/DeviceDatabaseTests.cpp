/*
 * Tests how DeviceDatabase reads a catalogue XML file for one device ID and system tag: which item
 * elements count, how their driver data strings and picture address are built from the root's
 * driverBaseUrlCN, and how the name is chosen. They also check the messages that load writes, the
 * empty model left by unreadable files, the helpers deviceIdForPid, convertSoftwareType and
 * osTagFor, and how DeviceTables merges several loaded databases by name. Each load reads a file
 * written into a temporary folder, with a LogCapture started just before it.
 */
#include "catalogue/DeviceDatabase.h"
#include "catalogue/OsTag.h"
#include "catalogue/SoftwareType.h"
#include "ui/DeviceTables.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

namespace
{
// Holds the model and the messages of one load together, so a test can check both after loadFrom
// returns.
struct Loaded
{
    DeviceDatabase database;
    juce::StringArray log;
};

// The capture starts after the file is written, so result.log holds only what load itself wrote.
Loaded loadFrom (const juce::String& xml, const juce::String& deviceId, const juce::String& osTag = "mac")
{
    TempFolder folder;
    const auto file = folder / "list.xml";
    file.replaceWithText (xml);

    LogCapture capture;
    Loaded result;
    result.database.load (file, deviceId, osTag);
    result.log = capture.messages();
    return result;
}

juce::String catalogue (const juce::String& items)
{
    return "<?xml version=\"1.0\"?>\n<list driverBaseUrlCN=\"https://dl.example/base\">\n" + items + "</list>\n";
}
} // namespace

// The pid is read as a leading decimal number and written as "0x" plus at least four upper-case
// hex digits: "1234" gives 0x04D2, "0x1234" stops at the 'x' and gives 0, "  42abc" skips the
// spaces, stops at 'a' and gives 42 = 0x2A, and "-1" comes out as the 32-bit 0xFFFFFFFF.
TEST (DeviceDatabase, PidIsDecimalNormalisedToDeviceId)
{
    const std::pair<const char*, const char*> cases[] = {
        { "4660", "0x1234" },   { "161", "0x00A1" },  { "255", "0x00FF" },    { "", "0x0000" },
        { "0x1234", "0x0000" }, { "1234", "0x04D2" }, { "-1", "0xFFFFFFFF" }, { "  42abc", "0x002A" },
    };

    for (const auto& [pid, id] : cases)
        EXPECT_EQ (DeviceDatabase::deviceIdForPid (pid), id) << "pid " << pid;
}

TEST (DeviceDatabase, KeepsPackagesForTheCatalogueLanguageAndSystem)
{
    const auto xml = catalogue (R"(
  <item pid="4660" type="pic" file="pics/first.png" name="Old name"/>
  <Item pid="4660" type="velkor" os="mac" file="drivers/velkor.dmg" name="Quellin Q2"/>
  <item pid="4660" type="velkor" os="mac" file="drivers/velkor.dmg" name="Quellin Q2"/>
  <item pid="4660" type="velkor" os="mac" area="cn" file="drivers/velkor-2.dmg" name="Quellin Q2"/>
  <item pid="4660" type="drumlin" os="Mac" file="drivers/wrong-case-os.dmg" name="Quellin Q2"/>
  <item pid="4660" type="pallix" os="mac" area="en" file="drivers/english-only.dmg" name="Quellin Q2"/>
  <item pid="4660" type="pallix" os="mac" area="CN" file="drivers/wrong-case-area.dmg" name="Quellin Q2"/>
  <item pid="4660" type="sonwick" os="win32" file="drivers/sonwick.exe" name="Quellin Q2"/>
  <item pid="4660" type="sonwick" os="mac" area="cn/en" file="drivers/Sonwick Setup.zip" name="Quellin Q2"/>
  <item pid="4660" type="pic" file="pics/second.png" name="Quellin Q2"/>
  <item pid="161" type="tv7" os="mac" file="drivers/other-device.dmg" name="Other"/>
  <item PID="4660" type="tv7" os="mac" file="drivers/attribute-case.dmg" name="Quellin Q2"/>
  <note pid="4660" type="tv7" os="mac" file="drivers/not-an-item.dmg"/>
)");

    // Only pid 4660 (0x1234) counts; the lowercase "pid" attribute must match exactly, so the PID
    // item is dropped, and so are the note element, os="Mac", the win32 build on mac, and the
    // areas "en" and "CN".
    const auto loaded = loadFrom (xml, "0x1234");
    const auto& db = loaded.database;

    // The name comes from the last matching item, the second picture, so "Old name" on the first
    // item is overwritten.
    EXPECT_EQ (db.getName(), "Quellin Q2");
    EXPECT_EQ (db.getPicture(), "https://dl.example/base/pics/second.png");
    // Types are listed once each, in order of first kept package: velkor appears twice in the data
    // but once here.
    EXPECT_EQ (db.getDriverTypeList(), juce::StringArray ({ "velkor", "sonwick" }));
    // Each entry is "<" + type + os + area + ">" + base + "/" + file, with a missing area written
    // as "cn/en"; the file name is joined as it stands, space included.
    EXPECT_EQ (db.getDriverData(),
               juce::StringArray ({ "<velkormaccn/en>https://dl.example/base/drivers/velkor.dmg",
                                    "<velkormaccn>https://dl.example/base/drivers/velkor-2.dmg",
                                    "<sonwickmaccn/en>https://dl.example/base/drivers/Sonwick Setup.zip" }));

    // The dump, message by message.
    EXPECT_EQ (loaded.log, juce::StringArray ({
                               "\n<DeviceDatabase::displayData> _driverTypeList:",
                               "velkor",
                               "sonwick",
                               "\n<DeviceDatabase::displayData> _driverData:",
                               "<velkormaccn/en>https://dl.example/base/drivers/velkor.dmg",
                               "<velkormaccn>https://dl.example/base/drivers/velkor-2.dmg",
                               "<sonwickmaccn/en>https://dl.example/base/drivers/Sonwick Setup.zip",
                               "\n<DeviceDatabase::displayData> _picture:\nhttps://dl.example/base/pics/second.png\n",
                           }));
}

TEST (DeviceDatabase, Win64TakesWin32BuildsOfTv7AndSonwickOnly)
{
    // One device with four win32 and win64 builds, loaded once for win64 and once for mac.
    const auto xml = catalogue (R"(
  <item pid="161" type="tv7" os="win32" file="tv7.exe" name="Small"/>
  <item pid="161" type="sonwick" os="win32" file="sonwick.exe" name="Small"/>
  <item pid="161" type="velkor" os="win32" file="velkor32.exe" name="Small"/>
  <item pid="161" type="velkor" os="win64" file="velkor64.exe" name="Small"/>
)");

    const auto onWindows = loadFrom (xml, "0x00A1", "win64");
    // On win64 only tv7 and sonwick also take win32 builds, tagged "win64/win32"; velkor keeps
    // only its win64 build.
    EXPECT_EQ (onWindows.database.getDriverData(),
               juce::StringArray ({ "<tv7win64/win32cn/en>https://dl.example/base/tv7.exe",
                                    "<sonwickwin64/win32cn/en>https://dl.example/base/sonwick.exe",
                                    "<velkorwin64cn/en>https://dl.example/base/velkor64.exe" }));

    const auto onMac = loadFrom (xml, "0x00A1", "mac");
    EXPECT_TRUE (onMac.database.getDriverData().isEmpty());
    // Items dropped for their system still set the name.
    EXPECT_EQ (onMac.database.getName(), "Small") << "skipped entries still name the device";
}

// The pic item has no name attribute, and as the later entry it still sets the name, here to the
// empty string.
TEST (DeviceDatabase, LaterEntriesWinTheNameEvenWhenEmpty)
{
    const auto xml = catalogue (R"(
  <item pid="4660" type="velkor" os="mac" file="a.dmg" name="First"/>
  <item pid="4660" type="pic" file="p.png"/>
)");
    EXPECT_EQ (loadFrom (xml, "0x1234").database.getName(), "");
}

TEST (DeviceDatabase, NoPictureEndsTheDumpWithAnEmptyAddress)
{
    const auto loaded = loadFrom (catalogue (R"(<item pid="4660" type="velkor" os="mac" file="a.dmg"/>)"), "0x1234");
    // The last dump message is always the picture section, even when the catalogue names no
    // picture.
    EXPECT_EQ (loaded.log[loaded.log.size() - 1], "\n<DeviceDatabase::displayData> _picture:\n\n");
}

// Each unreadable case must log exactly one message and leave name, driver types and picture
// empty.
TEST (DeviceDatabase, UnreadableCataloguesLeaveTheModelEmpty)
{
    struct Case
    {
        const char* content; // nullptr: no file at all
        const char* message;
    };

    const Case cases[] = {
        { nullptr, "<DeviceDatabase> XML file does not exist!" },
        { "", "<DeviceDatabase> Invalid XML file or wrong root element!" },
        { "<html><body>500 Internal Server Error</body></html>",
          "<DeviceDatabase> Invalid XML file or wrong root element!" },
        { "<list><item pid=\"4660\"", "<DeviceDatabase> Invalid XML file or wrong root element!" },
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto file = folder / "list.xml";

        if (c.content != nullptr)
            file.replaceWithText (c.content);

        LogCapture capture;
        DeviceDatabase db;
        db.load (file, "0x1234", "mac");

        EXPECT_EQ (capture.messages(), juce::StringArray (c.message));
        EXPECT_TRUE (db.getName().isEmpty() && db.getDriverTypeList().isEmpty() && db.getPicture().isEmpty());
    }

    // A folder in place of the file counts as missing.
    TempFolder folder;
    (folder / "list.xml").createDirectory();
    LogCapture capture;
    DeviceDatabase db;
    db.load (folder / "list.xml", "0x1234", "mac");
    EXPECT_EQ (capture.messages(), juce::StringArray ("<DeviceDatabase> XML file does not exist!"));
}

TEST (DeviceDatabase, RootTagIgnoresLetterCase)
{
    const auto xml = R"(<LIST driverBaseUrlCN="b"><ITEM pid="1" type="velkor" os="mac" file="f"/></LIST>)";
    // The base "b" and the file "f" are joined with "/", and pid 1 gives "0x0001".
    EXPECT_EQ (loadFrom (xml, "0x0001").database.getDriverData(), juce::StringArray ("<velkormaccn/en>b/f"));
}

TEST (SoftwareType, TranslatesBothWaysExactly)
{
    // Translation goes both ways with exact letter case; anything not in the table, including
    // "DRUMLIN" and the empty string, gives "Unknown".
    const std::pair<const char*, const char*> cases[] = {
        { "velkor", "Velkor Elite" }, { "drumlin", "Drumlin Base" }, { "Drumlin Base", "drumlin" },
        { "tv7", "Tarvane 7" },       { "Tarvane 7", "tv7" },        { "sonwick", "Sonwick" },
        { "pallix", "Pallix" },       { "DRUMLIN", "Unknown" },      { "", "Unknown" },
    };

    for (const auto& [in, out] : cases)
        EXPECT_EQ (convertSoftwareType (in), out) << in;
}

TEST (OsTag, WindowsNamesGiveWin64AndEverythingElseMac)
{
    // Only a name containing "Windows" with a capital W gives win64; every other system, Linux
    // included, is treated as mac.
    EXPECT_EQ (osTagFor ("Windows 10"), "win64");
    EXPECT_EQ (osTagFor ("Mac OSX 14.2"), "mac");
    EXPECT_EQ (osTagFor ("Linux"), "mac");
    EXPECT_EQ (osTagFor ("windows"), "mac") << "the test is case-sensitive";
}

TEST (DeviceTables, NamesAreSharedAndTheLaterDeviceWins)
{
    TempFolder folder;
    const auto file = folder / "list.xml";
    file.replaceWithText (catalogue (R"(
  <item pid="4097" type="velkor" os="mac" file="q1.dmg" name="Quellin"/>
  <item pid="8192" type="sonwick" os="mac" file="q2.zip" name="Quellin"/>
  <item pid="8192" type="pic" file="q2.png" name="Quellin"/>
  <item pid="161" type="tv7" os="mac" file="small.dmg" name="Small"/>
)"));

    // In device ID order, as the scan hands them over: 0x00A1, 0x1001, 0x1234 (unknown), 0x2000.
    std::vector<DeviceDatabase> databases (4);
    // Held so the dumps of the four loads go to a capture that the test never reads.
    const LogCapture quiet;
    databases[0].load (file, "0x00A1", "mac");
    databases[1].load (file, "0x1001", "mac");
    databases[2].load (file, "0x1234", "mac");
    databases[3].load (file, "0x2000", "mac");

    const auto tables = DeviceTables::fromDatabases (databases);

    // Four databases give three names: 0x1001 and 0x2000 share "Quellin" and appear once, and the
    // unknown 0x1234 adds an empty name.
    EXPECT_EQ (tables.names, juce::StringArray ({ "Small", "Quellin", "" }));
    // For a shared name the later device's data replaces the earlier one's, so only 0x2000's
    // sonwick remains and its picture is used.
    EXPECT_EQ (tables.driverTypesByName.at ("Quellin"), juce::StringArray ("sonwick"));
    EXPECT_EQ (tables.pictureByName.at ("Quellin"), "https://dl.example/base/q2.png");
    EXPECT_TRUE (tables.driverDataByName.at ("").isEmpty());
    EXPECT_EQ (tables.driverDataByName.at ("Small"),
               juce::StringArray ("<tv7maccn/en>https://dl.example/base/small.dmg"));
}
