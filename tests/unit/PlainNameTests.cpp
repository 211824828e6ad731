/*
 * Checks that isPlainName accepts only a name for a single entry directly inside a folder. It
 * rejects empty names, dot names, a leading tilde, either kind of separator, control, line and
 * paragraph separator characters, and strings built from invalid UTF-8. For every name,
 * childWithin must agree with isPlainName. When it returns a child, that child must sit directly
 * in the folder under the unchanged name.
 */
#include "install/PlainName.h"

#include <gtest/gtest.h>

using namespace vorlan;

TEST (PlainName, OnlyOneEntryDirectlyInsideTheFolder)
{
    const std::pair<juce::String, bool> cases[] = {
        { "Sonwick.zip", true },
        { "Velkor Elite 2.dmg", true },
        { ".hidden.zip", true },
        { "...", true },
        { "a~b.zip", true },
        { juce::String (juce::CharPointer_UTF8 ("安装包.zip")), true },
        { "", false },
        { ".", false },
        { "..", false },
        { "~", false },
        { "~.zip", false },     // taken as a path from the home folder
        { "~root.zip", false }, // taken as another user's home folder
        { "sub/Sonwick.zip", false },
        { "../Sonwick.zip", false },
        { "/etc/passwd", false },
        { "..\\Sonwick.zip", false },
        { "Sonwick.zip\n[2026-01-01 00:00:00] forged", false },
        { "tab\there", false },
        { juce::String::charToString (0x7f), false },
        { "next" + juce::String::charToString (0x85) + "line", false },
        { "csi" + juce::String::charToString (0x9b) + "2J", false },
        { "line" + juce::String::charToString (0x2028) + "separator", false },
        { "paragraph" + juce::String::charToString (0x2029) + "separator", false },
        // Bytes that are not UTF-8, as an archive's entry names reach the program.
        { juce::String::fromUTF8 ("Sonwick\xf0", 8), false },
        { juce::String::fromUTF8 ("Sonwick\xe2\x82", 9), false },
        { juce::String::fromUTF8 ("Son\x80wick", 8), false },
        { juce::String::fromUTF8 ("\xc0\xaf" "etc", 5), false },
    };

    // The folder need not exist, since only path handling is tested.
    const juce::File folder ("/tmp/vorlan-download");

    for (const auto& [name, plain] : cases)
    {
        EXPECT_EQ (isPlainName (name), plain) << name;

        const auto child = childWithin (folder, name);
        // ASSERT stops the case before the child is dereferenced when its presence is wrong.
        ASSERT_EQ (child.has_value(), plain) << name;

        if (child)
        {
            EXPECT_EQ (child->getParentDirectory(), folder) << name;
            // The file name must come back unchanged, so an accepted name is never altered into a
            // different entry.
            EXPECT_EQ (child->getFileName(), name) << name;
        }
    }
}
