#include "catalogue/CatalogueCheck.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

using namespace vorlan;

namespace
{
/** A catalogue whose items start on line 3. */
std::string catalogueOf (const std::string& items,
                         const std::string& root = "<list driverBaseUrlCN=\"https://dl.example/base\">")
{
    return "<?xml version=\"1.0\"?>\n" + root + "\n" + items + "</list>\n";
}

std::string item (const std::string& attributes)
{
    return "<item " + attributes + "/>\n";
}

// A well-formed mac item with a relative file and no area, reused across cases.
const std::string velkor = item (R"(pid="4660" name="Quellin Q2" type="velkor" os="mac" file="drivers/velkor.dmg")");

// A problem matches when its line is equal and word appears anywhere in its text; order counts.
struct Expected
{
    long line;
    const char* word;
};

// Formats problems one per line as "line: text" for failure messages.
juce::String describe (const std::vector<CatalogueProblem>& problems)
{
    juce::StringArray lines;
    for (const auto& problem : problems)
        lines.add (juce::String (problem.line) + ": " + problem.text);
    return lines.joinIntoString ("\n");
}
} // namespace

TEST (CatalogueCheck, FindsWhatTheProgramWouldSkipOrGetWrong)
{
    struct Case
    {
        const char* what;
        std::string xml;
        std::vector<Expected> problems;
    };

    // Sixty-four hex digits, the length of a SHA-256 digest written in hex.
    const auto hash = std::string (64, 'a');

    const Case cases[] = {
        { "clean",
          catalogueOf (
              item (R"(pid="4660" name="Quellin Q2" type="pic" file="pics/q2.png")") + velkor +
              item (R"(pid="4660" name="Quellin Q2" type="sonwick" os="win32" area="cn" file="s.exe" sha256=")" + hash +
                    "\"") +
              item (R"(pid="4660" name="Quellin Q2" type="velkor" os="mac" file="https://mirror.example/v.dmg")") +
              item (R"(pid="0" name="Zero" type="tv7" os="win64" file="t.exe")") +
              item (
                  R"(pid="65535" name="Last" type="drumlin" os="mac" file="d.dmg" sha256="ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789")")),
          {} },
        { "not well-formed", "<?xml version=\"1.0\"?>\n<list>\n<item pid=\"1\"\n</list>\n", { { 4, "refuses" } } },
        { "entities refused", "<!DOCTYPE list [<!ENTITY a \"x\">]>\n<list/>\n", { { 1, "refuses" } } },
        { "root not list", "<?xml version=\"1.0\"?>\n\n<catalogue/>\n", { { 3, "\"list\"" } } },
        { "unknown tag", catalogueOf (velkor + "<itme pid=\"4660\"/>\n"), { { 4, "<itme>" } } },
        { "tags in any case are read", catalogueOf ("<Item" + velkor.substr (5)), {} },
        { "unknown attribute, pid name in another case",
          catalogueOf (item (R"(PID="4660" name="Q" type="velkor" os="mac" file="a.dmg")")),
          { { 3, "\"PID\"" }, { 3, "pid" } } },
        { "missing name, type, file",
          catalogueOf (item (R"(pid="4660" os="mac")")),
          { { 3, "no name" }, { 3, "no type" }, { 3, "no file" } } },
        { "pid hexadecimal",
          catalogueOf (item (R"(pid="0x12" name="Q" type="velkor" os="mac" file="a.dmg")")),
          { { 3, "0x0000" } } },
        { "pid trailing letters",
          catalogueOf (item (R"(pid="12abc" name="Q" type="velkor" os="mac" file="a.dmg")")),
          { { 3, "0x000C" } } },
        { "pid empty",
          catalogueOf (item (R"(pid="" name="Q" type="velkor" os="mac" file="a.dmg")")),
          { { 3, "pid" } } },
        { "pid negative",
          catalogueOf (item (R"(pid="-1" name="Q" type="velkor" os="mac" file="a.dmg")")),
          { { 3, "0xFFFFFFFF" } } },
        { "pid out of range",
          catalogueOf (item (R"(pid="70000" name="Q" type="velkor" os="mac" file="a.dmg")")),
          { { 3, "0x11170" } } },
        { "base missing", catalogueOf (velkor, "<list>"), { { 2, "driverBaseUrlCN" } } },
        { "base not https", catalogueOf (velkor, "<list driverBaseUrlCN=\"http://dl.example\">"), { { 2, "https" } } },
        { "file on a plain http server",
          catalogueOf (item (R"(pid="4660" name="Q" type="velkor" os="mac" file="http://mirror.example/a.dmg")")),
          { { 3, "https" } } },
        { "sha256 too short",
          catalogueOf (item (R"(pid="4660" name="Q" type="velkor" os="mac" file="a.dmg" sha256="abc123")")),
          { { 3, "\"abc123\"" } } },
        { "sha256 not hexadecimal",
          catalogueOf (item (R"(pid="4660" name="Q" type="velkor" os="mac" file="a.dmg" sha256=")" +
                             std::string (63, 'a') + "g\"")),
          { { 3, "sha256" } } },
        { "later item renames the device",
          catalogueOf (velkor + item (R"(pid="4660" name="Quellin Q3" type="pallix" os="mac" file="p.dmg")")),
          { { 4, "renames" } } },
        { "later picture replaces the earlier",
          catalogueOf (item (R"(pid="4660" name="Q" type="pic" file="a.png")") +
                       item (R"(pid="4660" name="Q" type="pic" file="b.png")")),
          { { 4, "line 3" } } },
        { "repeated package dropped",
          catalogueOf (velkor + item (R"(pid="161" name="Other" type="velkor" os="mac" file="drivers/velkor.dmg")") +
                       velkor),
          { { 5, "drops" } } },
        { "empty area repeats the default area",
          catalogueOf (item (R"(pid="1" name="Q" type="tv7" os="mac" file="t.dmg")") +
                       item (R"(pid="1" name="Q" type="tv7" os="mac" area="cn/en" file="t.dmg")")),
          { { 4, "drops" } } },
        { "picture without a file name",
          catalogueOf (item (R"(pid="1" name="Q" type="pic" file="pics/")") +
                       item (R"(pid="2" name="R" type="pic" file="")")),
          { { 3, "empty file name" }, { 4, "empty file name" } } },
        { "display name as type",
          catalogueOf (item (R"(pid="1" name="Q" type="Velkor Elite" os="mac" file="a.dmg")")),
          { { 3, "Unknown" } } },
        { "os in another case",
          catalogueOf (item (R"(pid="1" name="Q" type="velkor" os="Mac" file="a.dmg")")),
          { { 3, "no system" } } },
        { "area without the catalogue language",
          catalogueOf (item (R"(pid="1" name="Q" type="velkor" os="mac" area="en" file="a.dmg")") +
                       item (R"(pid="1" name="Q" type="pallix" os="mac" area="CN" file="p.dmg")")),
          { { 3, "never offers" }, { 4, "never offers" } } },
        { "os missing", catalogueOf (item (R"(pid="1" name="Q" type="velkor" file="a.dmg")")), { { 3, "no system" } } },
    };

    for (const auto& c : cases)
    {
        const auto report = checkCatalogue (c.xml);
        // The count is asserted first so the loop below never indexes past either list; a wrong
        // count ends the test at that case.
        ASSERT_EQ (report.problems.size(), c.problems.size()) << c.what << ":\n" << describe (report.problems);

        for (size_t i = 0; i < c.problems.size(); ++i)
        {
            EXPECT_EQ (report.problems[i].line, c.problems[i].line) << c.what << ":\n" << describe (report.problems);
            // Only a key word is matched, so the wording of a problem can change as long as that
            // word stays.
            EXPECT_TRUE (report.problems[i].text.contains (c.problems[i].word))
                << c.what << ": expected \"" << c.problems[i].word << "\" in: " << report.problems[i].text;
        }
    }
}

TEST (CatalogueCheck, ValuesFromTheFileCannotDriveTheTerminal)
{
    // The character references put a line feed and a carriage return into the sha256 value; the
    // one problem that reports it must carry neither raw.
    const auto report = checkCatalogue (catalogueOf (
        item ("pid=\"4660\" name=\"Q\" type=\"velkor\" os=\"mac\" file=\"a.dmg\" sha256=\"ab&#10;&#13;cd\"")));
    ASSERT_EQ (report.problems.size(), 1u) << describe (report.problems);
    EXPECT_FALSE (report.problems[0].text.containsAnyOf ("\n\r")) << report.problems[0].text;
}

TEST (CatalogueCheck, SummarisesEachDeviceAsTheProgramLogsIt)
{
    // pid 4660 is 0x1234 and 161 is 0x00A1. Small's only mac item has area en, which the mac
    // summary does not offer, and its tv7 item is win32, so its lists come out empty.
    const auto xml = catalogueOf (R"(<item pid="4660" name="Quellin Q2" type="pic" file="pics/q2.png"/>
<item pid="161" name="Small" type="tv7" os="win32" file="tv7.exe"/>
<item pid="4660" name="Quellin Q2" type="velkor" os="mac" file="drivers/velkor.dmg"/>
<item pid="161" name="Small" type="velkor" os="mac" area="en" file="english.dmg"/>
)");

    LogCapture programLog;
    // The second argument picks the system whose items the summary lists.
    const auto onMac = checkCatalogue (xml, "mac");

    EXPECT_EQ (onMac.summary, juce::StringArray ({
                                  "device 0x1234: Quellin Q2",
                                  "\n<DeviceDatabase::displayData> _driverTypeList:",
                                  "velkor",
                                  "\n<DeviceDatabase::displayData> _driverData:",
                                  "<velkormaccn/en>https://dl.example/base/drivers/velkor.dmg",
                                  "\n<DeviceDatabase::displayData> _picture:\nhttps://dl.example/base/pics/q2.png\n",
                                  "device 0x00A1: Small",
                                  "\n<DeviceDatabase::displayData> _driverTypeList:",
                                  "\n<DeviceDatabase::displayData> _driverData:",
                                  "\n<DeviceDatabase::displayData> _picture:\n\n",
                              }));

    // On win64 a win32 item is offered too, as the win64/win32 tag shows.
    const auto onWindows = checkCatalogue (xml, "win64");
    EXPECT_TRUE (onWindows.summary.contains ("<tv7win64/win32cn/en>https://dl.example/base/tv7.exe"))
        << onWindows.summary.joinIntoString ("|");

    // The summary is collected aside: the logger in place before is back, and saw none of it.
    EXPECT_EQ (juce::Logger::getCurrentLogger(), &programLog);
    // programLog was installed before the checks; it must be current again and must have seen
    // nothing, so the summary was gathered by a logger swapped in and then restored.
    EXPECT_TRUE (programLog.messages().isEmpty()) << programLog.messages().joinIntoString ("|");
}
