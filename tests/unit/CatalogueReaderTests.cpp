#include "catalogue/Catalogue.h"
#include "catalogue/DeviceDatabase.h"
#include "catalogue/LogText.h"

#include "LogCapture.h"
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
        { "not XML", "<html><body>502 Bad Gateway" },
        { "empty", "" },
    };

    for (const auto& c : cases)
    {
        const auto started = juce::Time::getMillisecondCounter();
        const auto catalogue = Catalogue::fromBytes (c.xml);
        EXPECT_EQ (catalogue.status, c.refused ? Catalogue::Status::invalid : Catalogue::Status::read) << c.what;
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u) << c.what;
        EXPECT_FALSE (itemsOf (catalogue).contains ("SENTINEL")) << c.what;
        EXPECT_FALSE (itemsOf (catalogue).containsAnyOf ("\x01\x1b")) << c.what;
    }
}

TEST (CatalogueReader, DevicesAreServedFromOneReadAndLogSafely)
{
    const auto catalogue = Catalogue::fromBytes (
        "<list driverBaseUrlCN=\"https://h\"><item pid=\"4660\" name=\"D\" type=\"velkor\" os=\"mac\" "
        "file=\"a&#10;[2025-01-01 00:00:00] forged.dmg\"/><item pid=\"+4660\" type=\"pic\" file=\"p\x7f[2J.png\"/>"
        "<item pid=\"00161\" name=\"E\" type=\"pic\" file=\"e.png\"/></list>");
    ASSERT_EQ (catalogue.status, Catalogue::Status::read);

    LogCapture capture;
    DeviceDatabase first, second;
    first.load (catalogue, "0x1234", "mac");
    second.load (catalogue, "0x00A1", "mac");

    EXPECT_EQ (first.getDriverData(),
               juce::StringArray ("<velkormaccn/en>https://h/a\n[2025-01-01 00:00:00] forged.dmg"));
    EXPECT_EQ (first.getPicture(), "https://h/p\x7f[2J.png");
    EXPECT_EQ (second.getName(), "E");

    for (const auto& message : capture.messages())
    {
        EXPECT_FALSE (message.contains ("\n[2025")) << message;
        EXPECT_FALSE (message.contains ("\x7f")) << message;
    }

    EXPECT_TRUE (capture.messages().contains ("<velkormaccn/en>https://h/a\\n[2025-01-01 00:00:00] forged.dmg"));
}

TEST (LogText, EscapesControlCharactersOnly)
{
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
