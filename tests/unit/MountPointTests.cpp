/*
 * Tests the two parsers that take a mount point from the output of a disk-image tool: one reads an
 * XML property list, the other reads plain tab-separated lines. Each case pairs raw tool output
 * with the expected path under the prefix, or with an empty string when no entry is acceptable.
 * The cases check that XML entities are decoded and trailing blanks kept. They also check that an
 * entry without a mount point is skipped and that only a name directly inside the prefix folder
 * passes. Finally, text around the plist is ignored, and broken or entity-declaring input yields
 * nothing.
 */
#include "install/MountPoint.h"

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

TEST (MountPoint, ReadFromThePropertyListAsXml)
{
    // The prefix ends with a slash, and an accepted mount point is exactly one name after it.
    const juce::String prefix = "/c/Vorlan/Volumes/";
    // Wraps the given entity dicts in the system-entities array of a complete property list
    // document.
    const auto plist = [] (const juce::String& entities)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n"
               "<key>system-entities</key>\n<array>\n" +
               entities + "</array>\n</dict>\n</plist>\n";
    };
    // Each entity pairs a device entry with a mount-point string. The string is inserted raw, so
    // the cases can carry their own entity references.
    const auto entity = [] (const juce::String& mountPoint)
    {
        return "<dict><key>dev-entry</key><string>/dev/disk4s1</string><key>mount-point</key><string>" + mountPoint +
               "</string></dict>\n";
    };

    // Worked examples: "Sonwick &amp; Co" decodes to "Sonwick & Co", the trailing blank in
    // "Sonwick " is kept, and "/etc/x" is skipped so that the later "Good" entry is returned.
    const std::pair<juce::String, juce::String> cases[] = {
        { plist (entity ("/c/Vorlan/Volumes/Sonwick")), "/c/Vorlan/Volumes/Sonwick" },
        { plist (entity ("/c/Vorlan/Volumes/Sonwick &amp; Co")), "/c/Vorlan/Volumes/Sonwick & Co" },
        { plist (entity ("/c/Vorlan/Volumes/A &lt;B&gt; &#38; C")), "/c/Vorlan/Volumes/A <B> & C" },
        { plist (entity ("/c/Vorlan/Volumes/Sonwick ")), "/c/Vorlan/Volumes/Sonwick " },
        { plist (entity ("/c/Vorlan/Volumes/Sonwick Installer 1")), "/c/Vorlan/Volumes/Sonwick Installer 1" },
        // The partition comes first and has no mount point; the volume after it has.
        { plist ("<dict><key>dev-entry</key><string>/dev/disk4</string></dict>\n" +
                 entity ("/c/Vorlan/Volumes/Second")),
          "/c/Vorlan/Volumes/Second" },
        // Only a plain folder directly in the volumes folder is ever a mount point.
        { plist (entity ("/c/Vorlan/Volumes/..")), "" },
        { plist (entity ("/c/Vorlan/Volumes/../../home")), "" },
        { plist (entity ("/c/Vorlan/Volumes/a/b")), "" },
        { plist (entity ("/c/Vorlan/Volumes/")), "" },
        { plist (entity ("/home/user")), "" },
        { plist (entity ("/etc/x") + entity ("/c/Vorlan/Volumes/Good")), "/c/Vorlan/Volumes/Good" },
        // Messages around the property list are not part of it; text that is no property list gives nothing.
        { "warning: /c/Vorlan/Volumes/Old is busy\n" + plist (entity ("/c/Vorlan/Volumes/New")) + "done\n",
          "/c/Vorlan/Volumes/New" },
        { "<plist><dict><key>mount-point</key><string>/c/Vorlan/Volumes/Cut", "" },
        { "   /c/Vorlan/Volumes/Plain text line  \n", "" },
        { "<!DOCTYPE plist [<!ENTITY v \"/c/Vorlan/Volumes/Entity\">]>"
          "<plist><dict><key>mount-point</key><string>&v;</string></dict></plist>",
          "" },
        { "hdiutil: attach failed - not recognized", "" },
        { "", "" },
    };

    // The raw output is streamed into the failure message, so a failing case shows its input.
    for (const auto& [output, mountPoint] : cases)
        EXPECT_EQ (mountPointFromPlist (output, prefix), mountPoint) << output;
}

// In plain output, the mount point is the last tab-separated field of a line, taken literally with
// no entity decoding. Leading and trailing blanks stay part of the name.
TEST (MountPoint, ReadFromThePlainOutputAsItsLastField)
{
    const juce::String prefix = "/c/Vorlan/Volumes/";

    // The first line has an empty last field, so only the second line gives a path. The traversal
    // case and the error message both give an empty string.
    const std::pair<const char*, const char*> cases[] = {
        { "/dev/disk4          \tGUID_partition_scheme          \t\n"
          "/dev/disk4s1        \tApple_HFS                      \t/c/Vorlan/Volumes/Sonwick & Co\n",
          "/c/Vorlan/Volumes/Sonwick & Co" },
        { "/dev/disk4s1\tApple_HFS\t/c/Vorlan/Volumes/ Blanks \n", "/c/Vorlan/Volumes/ Blanks " },
        { "/dev/disk4s1\tApple_HFS\t/c/Vorlan/Volumes/../../etc\n", "" },
        { "hdiutil: attach failed - image not recognized\n", "" },
        { "", "" },
    };

    for (const auto& [output, mountPoint] : cases)
        EXPECT_EQ (mountPointFromPlainText (output, prefix), mountPoint) << output;
}
