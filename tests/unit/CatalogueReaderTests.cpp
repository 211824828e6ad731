/*
 * Tests Catalogue::fromBytes, which turns catalogue bytes into a status, a base address, an error
 * with its line, and entries carrying pid, name, type, os, area, file and line. Also tested are
 * DeviceDatabase::load, which takes one device's data for a system from an already-read catalogue,
 * and escapedForLog. itemsOf flattens entries into joined fields for exact comparison. Cases cover
 * lenient shapes real catalogues may use, inputs that must be refused or read within five seconds,
 * well-formed markup that must read literally, and log escaping.
 */
#include "catalogue/Catalogue.h"
#include "catalogue/DeviceDatabase.h"
#include "catalogue/LogText.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

namespace
{
std::string repeated (const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Joins each entry's fields with | and entries with ;, with an absent field showing as empty: an
// item with only pid 1 gives 1|||||.
juce::String itemsOf (const Catalogue& catalogue)
{
    juce::StringArray items;
    for (const auto& e : catalogue.entries)
        items.add (juce::String::fromUTF8 (
            (e.pid + "|" + e.name + "|" + e.type + "|" + e.os + "|" + e.area + "|" + e.file).c_str()));
    return items.joinIntoString (";");
}
} // namespace

// Shapes the published catalogues may rely on, read as the old lenient reader read them (or, where that reader
// produced garbage, as the author plainly meant).
TEST (CatalogueReader, ReadsWhatWellMeantCataloguesRelyOn)
{
    const std::string item = R"(<item pid="4660" name="D" type="velkor" os="mac" file="a.dmg"/>)";

    struct Case
    {
        const char* what;
        std::string xml;
        const char* base;
        const char* items;
    };

    // Leniences kept: a raw & stays literal and a later ; does not end it, &AMP; reads as &, a
    // declared GB2312 encoding still leaves the bytes read as UTF-8, anything after the root is
    // ignored, and only items directly under the root count, so pid 2 inside sub is skipped.
    const Case cases[] = {
        { "plain",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list driverBaseUrlCN=\"https://h\">" + item + "</list>",
          "https://h", "4660|D|velkor|mac||a.dmg" },
        { "byte-order mark", "\xef\xbb\xbf<list driverBaseUrlCN=\"https://h\">" + item + "</list>", "https://h",
          "4660|D|velkor|mac||a.dmg" },
        { "Windows line ends, tags in any case",
          "<?xml version=\"1.0\"?>\r\n<LIST driverBaseUrlCN=\"https://h\">\r\n<Item pid=\"1\" "
          "name=\"x\"/>\r\n</LIST>\r\n",
          "https://h", "1|x||||" },
        { "closing tag in another case", "<list><ITEM pid=\"1\"></Item></List>", "", "1|||||" },
        { "raw ampersand in an address", "<list><item pid=\"1\" file=\"a.zip?x=1&y=2\"/></list>", "",
          "1|||||a.zip?x=1&y=2" },
        { "raw ampersand, a semicolon later",
          "<list><item pid=\"1\" file=\"a?x&y\"/><item pid=\"2\" name=\"a;b\"/></list>", "", "1|||||a?x&y;2|a;b||||" },
        { "predefined and character references", "<list><item pid=\"1\" name=\"D&amp;E&#65;&#x42;&lt;&AMP;\"/></list>",
          "", "1|D&EAB<&||||" },
        { "a declared encoding other than UTF-8",
          "<?xml version=\"1.0\" encoding=\"GB2312\"?><list><item pid=\"1\" "
          "name=\"\xe4\xb8\xad\"/></list>",
          "", "1|\xe4\xb8\xad||||" },
        { "junk after the root", "<list><item pid=\"1\"/></list>\n<extra/>garbage", "", "1|||||" },
        { "comments, text and deeper elements",
          "<list><!-- a & b --><item pid=\"1\"/>text<sub><item pid=\"2\"/></sub></list>", "", "1|||||" },
        { "single quotes and blanks around =", "<list><item  pid = '1'  name='x' /></list>", "", "1|x||||" },
        { "a DOCTYPE without entities", "<!DOCTYPE list><list><item pid=\"1\"/></list>", "", "1|||||" },
        { "a tab kept in a name", "<list><item pid=\"1\" name=\"a\tb\"/></list>", "", "1|a\tb||||" },
    };

    for (const auto& c : cases)
    {
        const auto catalogue = Catalogue::fromBytes (c.xml);
        ASSERT_EQ (catalogue.status, Catalogue::Status::read) << c.what << ": " << catalogue.error;
        EXPECT_EQ (catalogue.baseUrl, juce::String::fromUTF8 (c.base)) << c.what;
        EXPECT_EQ (itemsOf (catalogue), juce::String::fromUTF8 (c.items)) << c.what;
    }
}

TEST (CatalogueReader, RefusesHostileShapesQuickly)
{
    TempFolder folder;
    const auto secret = folder / "secret.txt";
    secret.replaceWithText ("SENTINEL-SECRET");
    const auto secretPath = secret.getFullPathName().toStdString();

    struct Case
    {
        const char* what;
        std::string xml;
        bool refused = true; // else read, safely
    };

    // 17 << 20 is 17 MiB of blanks. The external DTD and control-character cases are read rather
    // than refused, but neither the secret file's text nor the control bytes may reach the items.
    const Case cases[] = {
        { "nested 50,000 deep", "<list>" + repeated ("<a>", 50000) + repeated ("</a>", 50000) + "</list>" },
        { "entity expansion", "<!DOCTYPE list [<!ENTITY a \"" + repeated ("x", 100000) + "\"><!ENTITY b \"" +
                                  repeated ("&a;", 1000) + "\">]><list><item pid=\"1\" name=\"&b;\"/></list>" },
        { "billion laughs", "<!DOCTYPE l [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
                            "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">]><list name=\"&l2;\"/>" },
        { "external entity",
          "<!DOCTYPE list [<!ENTITY x SYSTEM \"" + secretPath + "\">]><list><item pid=\"1\" file=\"&x;\"/></list>" },
        { "external parameter entity",
          "<!DOCTYPE list [<!ENTITY % p SYSTEM \"" + secretPath + "\"> %p;]><list><item pid=\"1\"/></list>" },
        { "external DTD", "<!DOCTYPE list SYSTEM \"" + secretPath + "\"><list><item pid=\"1\" name=\"&x;\"/></list>",
          false },
        { "control characters", "<list><item pid=\"1\" name=\"a\x01\x1b[2Jb\"/></list>", false },
        { "invalid UTF-8", "<list><item pid=\"1\" name=\"\xff\xfe\"/></list>" },
        { "too many elements", "<list>" + repeated ("<item/>", 300000) + "</list>" },
        { "too large", "<list>" + repeated (" ", 17 << 20) + "</list>" },
        { "attribute defaults multiplied",
          "<!DOCTYPE list [" + repeated ("<!ATTLIST item a CDATA \"" + repeated ("v", 1000) + "\">", 100) + "]><list>" +
              repeated ("<item/>", 20000) + "</list>" },
        { "attributes only a declaration shows", "<!DOCTYPE list [<!ATTLIST list driverBaseUrlCN CDATA "
                                                 "\"https://elsewhere\">]><list><item pid=\"1\"/></list>" },
        { "UTF-16", std::string ("\xff\xfe<\0l\0i\0s\0t\0/\0>\0", 16) },
        { "a NUL byte", std::string ("<list><item pid=\"1\" name=\"a\0b\"/></list>", 37) },
        { "not XML", "<html><body>502 Bad Gateway" },
        { "empty", "" },
    };

    for (const auto& c : cases)
    {
        // The counter is unsigned, hence 5000u; each case, refused or read, must finish within
        // five seconds.
        const auto started = juce::Time::getMillisecondCounter();
        const auto catalogue = Catalogue::fromBytes (c.xml);
        EXPECT_EQ (catalogue.status, c.refused ? Catalogue::Status::invalid : Catalogue::Status::read) << c.what;
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << c.what;
        // SENTINEL-SECRET could only appear if an entity or a DTD pulled the file's text in.
        EXPECT_FALSE (itemsOf (catalogue).contains ("SENTINEL")) << c.what;
        EXPECT_FALSE (itemsOf (catalogue).containsAnyOf ("\x01\x1b")) << c.what;
    }
}

// Well-formed shapes that a pre-pass mending lenient input could misread; each must read as it stands.
TEST (CatalogueReader, ReadsTrickyWellFormedShapesAsTheyStand)
{
    struct Case
    {
        const char* what;
        std::string xml;
        const char* items;
    };

    // The first comment opens at <!-- and runs to the first -->, so pid 666 lies inside it and no
    // item is read. A processing instruction ends only at ?>, so the <!-- inside it starts no
    // comment. Under attribute-value normalisation, a line break in a value reads as a blank.
    const Case cases[] = {
        { "markup inside a comment that starts with >",
          "<list><!-->&-;&-;><item pid=\"666\" file=\"evil.pkg\"/>--></list>", "" },
        { "markup inside a comment that starts with ->",
          "<list><!--->&x;<item pid=\"666\"/>--><item pid=\"1\"/></list>", "1|||||" },
        { "a processing instruction holding > and <!--",
          "<list>\n<?note ><!--?>\n<ITEM pid=\"1\" file=\"real.exe\"/>\n<!---->\n</list>", "1|||||real.exe" },
        { "CDATA holding what looks like markup", "<list><![CDATA[<item pid=\"9\"/> & ]]><item pid=\"1\"/></list>",
          "1|||||" },
        { "a line break inside a name reads as a blank", "<list><item pid=\"1\" name=\"a\nb\"/></list>", "1|a b||||" },
    };

    for (const auto& c : cases)
    {
        const auto catalogue = Catalogue::fromBytes (c.xml);
        ASSERT_EQ (catalogue.status, Catalogue::Status::read) << c.what << ": " << catalogue.error;
        EXPECT_EQ (itemsOf (catalogue), juce::String (c.items)) << c.what;
    }

    // Line numbers stay those of the file, also after an attribute that spans lines.
    const auto lines =
        Catalogue::fromBytes ("<list>\n<item pid=\"1\" name=\"multi\nline\nname\"/>\n\n\n<item pid=\"2\"/>\n</list>");
    ASSERT_EQ (lines.entries.size(), 2u);
    EXPECT_EQ (lines.entries[0].line, 2);
    EXPECT_EQ (lines.entries[1].line, 7);
    EXPECT_EQ (Catalogue::fromBytes ("<list>\n\n\n<item pid=\"1\">\n</list>").errorLine, 5);
}

TEST (CatalogueReader, DevicesAreServedFromOneReadAndLogSafely)
{
    // &#10; puts a line break and forged log text into the file; +4660 and 00161 are read as
    // 0x1234 and 0x00A1, so the first device gets the second item's picture and the second device
    // gets the name E.
    const auto catalogue = Catalogue::fromBytes (
        "<list driverBaseUrlCN=\"https://h\"><item pid=\"4660\" name=\"D\" type=\"velkor\" os=\"mac\" "
        "file=\"a&#10;[2025-01-01 00:00:00] forged.dmg\"/><item pid=\"+4660\" type=\"pic\" file=\"p\x7f[2J.png\"/>"
        "<item pid=\"00161\" name=\"E\" type=\"pic\" file=\"e.png\"/></list>");
    ASSERT_EQ (catalogue.status, Catalogue::Status::read);

    LogCapture capture;
    DeviceDatabase first, second;
    first.load (catalogue, "0x1234", "mac");
    second.load (catalogue, "0x00A1", "mac");

    // The data itself keeps the raw line break and the \x7f byte; only the log must escape them.
    EXPECT_EQ (first.getDriverData(),
               juce::StringArray ("<velkormaccn/en>https://h/a\n[2025-01-01 00:00:00] forged.dmg"));
    EXPECT_EQ (first.getPicture(), "https://h/p\x7f[2J.png");
    EXPECT_EQ (second.getName(), "E");

    for (const auto& message : capture.messages())
    {
        EXPECT_FALSE (message.contains ("\n[2025")) << message;
        EXPECT_FALSE (message.contains ("\x7f")) << message;
    }

    // The escaped line shows the break as a backslash followed by n, all on one line.
    EXPECT_TRUE (capture.messages().contains ("<velkormaccn/en>https://h/a\\n[2025-01-01 00:00:00] forged.dmg"));
}

TEST (LogText, EscapesControlCharactersOnly)
{
    // Control characters, U+2028 among them, become \n, \r, \t or \x with hex digits; printable
    // text, non-ASCII letters and backslashes pass through unchanged.
    const std::pair<juce::String, juce::String> cases[] = {
        { juce::CharPointer_UTF8 ("plain text \xe4\xb8\xad"), juce::CharPointer_UTF8 ("plain text \xe4\xb8\xad") },
        { "a\nb\r\tc", "a\\nb\\r\\tc" },
        { juce::String ("\x1b[31m"), "\\x1b[31m" },
        { juce::String::charToString (0x2028), "\\x2028" },
        { "back\\slash", "back\\slash" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (escapedForLog (text), expected) << text;
}
