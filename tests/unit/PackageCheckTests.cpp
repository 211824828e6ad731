/*
 * Tests PackageCheck's three checks on a downloaded file. The first compares a digest with the
 * catalogue's value, the second requires the content to be a whole ZIP or a disk image, and the
 * third describes the first bytes of any file. Each check returns an optional message: no value
 * means the file passed. The content check uses a ProcessRunner whose tool name is mapped to a
 * test program. That program is given a Volumes folder inside the temporary folder, so the test
 * can confirm at the end that checking left nothing attached there.
 */
#include "install/PackageCheck.h"

#include "TempFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

using namespace vorlan;

namespace
{
// 64 lowercase hexadecimal digits. This string stands for the computed digest in every case and,
// changed in various ways, for the catalogue's value.
const juce::String digestOfAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Builds a ZIP in memory with a single 11-byte entry added at compression level 0.
juce::MemoryBlock wholeZip()
{
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock ("image bytes", 11), true), 0, "Package.dmg",
                      juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

/** A small ISO 9660 image, which the disk-image stand-in takes as a disk image. */
juce::MemoryBlock diskImage (const TempFolder& folder)
{
    // The image holds one empty Info.plist inside a Thing.app folder tree. It uses Rock Ridge
    // names (-R) and the volume label Thing, and the tool is given up to 30 seconds.
    const auto content = folder / "content";
    content.getChildFile ("Thing.app/Contents/Info.plist").create();
    juce::ChildProcess tool;
    tool.start (juce::StringArray { "genisoimage", "-quiet", "-R", "-V", "Thing", "-o",
                                    (folder / "image.dmg").getFullPathName(), content.getFullPathName() });
    tool.waitForProcessToFinish (30000);
    juce::MemoryBlock bytes;
    (folder / "image.dmg").loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST (PackageCheck, DigestFromTheCatalogueMustMatch)
{
    struct Case
    {
        juce::String expected;
        bool problem;
    };

    // An empty catalogue value skips the check, and upper case passes. Changing one digit,
    // dropping one digit, or using a non-hex letter each gives a problem.
    const Case cases[] = {
        { "", false }, // the catalogue gives none: nothing to check
        { digestOfAbc, false },
        { digestOfAbc.toUpperCase(), false },             // letter case is free
        { digestOfAbc.replaceSection (0, 1, "c"), true }, // another file
        { digestOfAbc.substring (1), true },              // 63 digits
        { digestOfAbc.replaceSection (0, 1, "g"), true }, // not hexadecimal
    };

    for (const auto& c : cases)
    {
        const auto problem = PackageCheck::digestProblem (c.expected, digestOfAbc);
        EXPECT_EQ (problem.has_value(), c.problem) << c.expected;

        // Only a well-formed lowercase 64-digit value must have both digests quoted in the
        // message. In this table that is the case whose first digit was changed to c.
        if (c.problem && c.expected.length() == 64 && c.expected.containsOnly ("0123456789abcdef"))
        {
            EXPECT_TRUE (problem->contains (c.expected) && problem->contains (digestOfAbc)) << *problem;
        }
    }
}

TEST (PackageCheck, OnlyAWholeZipOrADiskImageIsOpened)
{
    TempFolder folder;
    const auto zip = wholeZip();
    const auto image = diskImage (folder);
    // The tool name hdiutil resolves to VORLAN_HDIUTIL, which is pointed at the Volumes folder
    // inside the temporary folder.
    const ProcessRunner tools (
        { { "hdiutil", { VORLAN_HDIUTIL, "--volumes", (folder / "Volumes").getFullPathName() } } });

    const juce::String page = "<!DOCTYPE html>\n<html><body>Service unavailable</body></html>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* problem; // what the problem line must say, or nullptr when the file is fine
    };

    // The name passed alongside the bytes decides which kind of file is expected. The same HTML
    // page or empty file is therefore tried under both names, and must be reported as such rather
    // than as a broken archive.
    const Case cases[] = {
        { "Package.zip", zip, nullptr },
        { "Package.dmg", image, nullptr },
        { "Package.zip", juce::MemoryBlock (page.toRawUTF8(), page.getNumBytesAsUTF8()), "an HTML page" },
        { "Package.dmg", juce::MemoryBlock (page.toRawUTF8(), page.getNumBytesAsUTF8()), "an HTML page" },
        { "Package.zip", juce::MemoryBlock(), "an empty file" },
        { "Package.dmg", juce::MemoryBlock(), "an empty file" },
        { "Package.zip", juce::MemoryBlock (zip.getData(), zip.getSize() - 30), "not a whole ZIP" }, // truncated
        { "Package.dmg", juce::MemoryBlock (image.getData(), 40000), "not a disk image" },           // truncated
    };

    for (const auto& c : cases)
    {
        // Every case rewrites the same path under download. The parent is created first because
        // the temporary folder starts empty.
        const auto file = (folder / "download").getChildFile (c.name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());

        const auto problem = PackageCheck::contentProblem (file, c.name, tools);
        EXPECT_EQ (problem.has_value(), c.problem != nullptr) << c.name << " " << (c.problem ? c.problem : "");

        if (problem && c.problem != nullptr)
        {
            // The problem message only has to contain the phrase, so extra detail around it is
            // allowed.
            EXPECT_TRUE (problem->contains (c.problem)) << *problem;
        }
    }

    // After all cases there must be no directory under Volumes, meaning no check left a volume
    // attached.
    EXPECT_FALSE ((folder / "Volumes").exists() &&
                  (folder / "Volumes").getNumberOfChildFiles (juce::File::findDirectories) > 0)
        << "checking attaches nothing";
}

TEST (PackageCheck, DescribesAnyBytesWithoutReadingThemAsText)
{
    // A download is hostile: its first bytes must never go through text decoding, whose invalid sequences (lead
    // bytes that promise more than follows, or more than four bytes) the framework does not survive.
    TempFolder folder;
    const auto file = folder / "download.dmg";

    // Writes the bytes to the one shared file and returns the description of that file.
    const auto describe = [&file] (const juce::MemoryBlock& bytes)
    {
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return PackageCheck::describeContent (file);
    };

    const auto filled = [] (size_t size, unsigned char value)
    {
        juce::MemoryBlock block (size);
        block.fillWith (value);
        return block;
    };

    // Only the first 16 bytes are shown, as two-digit lowercase hex separated by single spaces.
    // Shorter files show all of their bytes, for example three bytes of f8.
    EXPECT_EQ (describe (filled (512, 0xff)), "a file beginning with ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff");
    EXPECT_EQ (describe (filled (3, 0xf8)), "a file beginning with f8 f8 f8");
    EXPECT_EQ (describe (filled (1, 0xc3)), "a file beginning with c3");

    // The fixed seed makes the 300 random 512-byte blocks the same on every run.
    juce::Random random (14);

    for (int n = 0; n < 300; ++n)
    {
        juce::MemoryBlock bytes (512);

        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random.nextInt (256);

        const auto text = describe (bytes);
        // The outcome itself matters less than returning one of the two accepted forms without
        // crashing on arbitrary bytes.
        EXPECT_TRUE (text.startsWith ("a file beginning with ") || text == "an HTML page") << text;
    }

    // Leading blanks and newlines and an upper-case DOCTYPE still count as an HTML page, and the
    // invalid bytes after the marker do not change that.
    const std::string page = "  \n<!DOCTYPE HTML>\xff\xfe<html>";
    EXPECT_EQ (describe ({ page.data(), page.size() }), "an HTML page");
}
