/*
 * Checks a downloaded package before it is opened. digestProblem compares the catalogue's SHA-256
 * with the file's. contentProblem checks a ZIP's signatures itself and asks the disk-image tool
 * about anything else. describeContent names what was found for the log line, from at most the
 * first 512 bytes.
 */
#include "install/PackageCheck.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace vorlan
{
namespace PackageCheck
{
namespace
{
bool isSha256Text (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}

juce::MemoryBlock readRange (const juce::File& file, juce::int64 start, size_t length)
{
    juce::MemoryBlock block;
    juce::FileInputStream in (file);

    // When the file cannot be opened or positioned, the block stays empty; near the end it holds
    // fewer bytes than asked.
    if (in.openedOk() && in.setPosition (start))
        in.readIntoMemoryBlock (block, (ssize_t) length);

    return block;
}

bool startsWith (const juce::MemoryBlock& block, const char* prefix, size_t length)
{
    // A block shorter than the prefix fails instead of being read past its end.
    return block.getSize() >= length && std::memcmp (block.getData(), prefix, length) == 0;
}

/** A whole ZIP begins with a local file header and ends with an end-of-central-directory record, which lies in
    the last 64 KB + 22 bytes (its comment is at most 64 KB). */
bool isWholeZip (const juce::File& file)
{
    if (! startsWith (readRange (file, 0, 4), "PK\x03\x04", 4))
        return false;

    const auto size = file.getSize();
    // Example: a 1 MB file gives a 65558-byte tail; a 100-byte file is read whole.
    const auto tailLength = (juce::int64) juce::jmin (size, (juce::int64) 65536 + 22);
    const auto tail = readRange (file, size - tailLength, (size_t) tailLength);
    const auto* bytes = static_cast<const char*> (tail.getData());

    // Starts at the last offset where a 22-byte record still fits; a tail under 22 bytes never
    // enters the loop, so it fails.
    for (auto i = (juce::int64) tail.getSize() - 22; i >= 0; --i)
        if (std::memcmp (bytes + i, "PK\x05\x06", 4) == 0)
            return true;

    return false;
}
} // namespace

std::optional<juce::String> digestProblem (const juce::String& expected, const juce::String& actual)
{
    if (expected.isEmpty())
        return std::nullopt;

    if (! isSha256Text (expected))
        return "the catalogue's sha256 is not 64 hexadecimal digits: " + expected.substring (0, 80).quoted();

    if (expected.equalsIgnoreCase (actual))
        return std::nullopt;

    // The expected digest is lowercased, so both can be compared by eye.
    return "sha256 mismatch: expected " + expected.toLowerCase() + ", got " + actual;
}

juce::String describeContent (const juce::File& file)
{
    const auto head = readRange (file, 0, 512);

    if (head.getSize() == 0)
        return "an empty file";

    // Bytes, not text: a download's invalid UTF-8 overruns the framework's string decoding.
    std::string text (static_cast<const char*> (head.getData()), head.getSize());
    // Only ASCII letters are lowered; other bytes are left as they are.
    std::transform (text.begin(), text.end(), text.begin(),
                    [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; });
    const auto start = text.find_first_not_of (" \t\r\n");
    // A head made only of blanks leaves an empty view.
    const auto trimmed = std::string_view (text).substr (start == std::string::npos ? text.size() : start);

    if (trimmed.rfind ("<!doctype html", 0) == 0 || trimmed.rfind ("<html", 0) == 0 ||
        trimmed.find ("<body") != std::string_view::npos)
        return "an HTML page";

    juce::String shown;
    const auto* bytes = static_cast<const unsigned char*> (head.getData());

    for (size_t i = 0; i < juce::jmin ((size_t) 16, head.getSize()); ++i)
        shown << juce::String::toHexString ((int) bytes[i]).paddedLeft ('0', 2) << (i < 15 ? " " : "");

    // With fewer than 16 bytes the trailing separator is trimmed, so 3 bytes read like "50 4b 03".
    return "a file beginning with " + shown.trimEnd();
}

std::optional<juce::String> contentProblem (const juce::File& file, const juce::String& urlFileName,
                                            const ProcessRunner& tools)
{
    // Case-sensitive and without a dot, so "Setup.ZIP" goes to the disk-image check.
    if (urlFileName.endsWith ("zip"))
    {
        if (isWholeZip (file))
            return std::nullopt;

        return "not a whole ZIP archive: found " + describeContent (file);
    }

    const auto info = tools.run ({ "hdiutil", "imageinfo", file.getFullPathName() });

    // A tool that could not be run leaves info empty, which counts as not a disk image.
    if (info.has_value() && info->contains ("Format:"))
        return std::nullopt;

    return "not a disk image: found " + describeContent (file);
}
} // namespace PackageCheck
} // namespace vorlan
