#include "hdiutil/SevenZip.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

namespace hdiutil
{
namespace
{
const char* const sevenZip = "7zz";

// Common to every run: answer yes to questions, print names as UTF-8, no progress lines, and take every file
// name literally (an image path or an excluded name may hold '*', '?' or '[').
const std::vector<std::string> commonSwitches { "-y", "-sccUTF-8", "-bsp0", "-spd" };

/** The lines of text, as views into it; a last line without its newline counts too. */
std::vector<std::string_view> splitLines (std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;

    while (start < text.size())
    {
        auto end = text.find ('\n', start);

        if (end == std::string_view::npos)
            end = text.size();

        lines.push_back (text.substr (start, end - start));
        start = end + 1;
    }

    return lines;
}

bool startsWith (std::string_view text, std::string_view prefix)
{
    return text.substr (0, prefix.size()) == prefix;
}

/** Splits "Key = Value"; false for lines of another shape (comment bodies, messages). */
bool splitProperty (std::string_view line, std::string_view& key, std::string_view& value)
{
    const auto separator = line.find (" = ");

    if (separator == std::string_view::npos || separator == 0)
    {
        // "Key = " with an empty value has no blank after the '='.
        if (line.size() > 2 && line.substr (line.size() - 2) == " =")
        {
            key = line.substr (0, line.size() - 2);
            value = {};
            return ! key.empty();
        }

        return false;
    }

    key = line.substr (0, separator);
    value = line.substr (separator + 3);
    return true;
}

/** Whether a listed mode such as "-rwsr-x--T" shows a set-id or sticky bit over one of its execute letters. */
bool showsSpecialBits (std::string_view mode)
{
    const auto isSpecial = [] (char letter)
    { return std::string_view ("sStT").find (letter) != std::string_view::npos; };
    return mode.size() == 10 && (isSpecial (mode[3]) || isSpecial (mode[6]) || isSpecial (mode[9]));
}

/** A listed size in bytes. What is not plain decimal digits, or too large for 64 bits, reads as the largest size
    there is, never as nothing: the free-space check adds these up. */
unsigned long long listedSize (std::string_view value)
{
    constexpr auto largest = std::numeric_limits<unsigned long long>::max();

    if (value.empty())
        return 0;

    if (value.find_first_not_of ("0123456789") != std::string_view::npos)
        return largest;

    unsigned long long size = 0;
    return std::from_chars (value.data(), value.data() + value.size(), size).ec == std::errc() ? size : largest;
}
} // namespace

std::optional<mode_t> permissionsOfListedMode (std::string_view mode)
{
    if (mode.size() != 10 || std::string_view ("-dl").find (mode[0]) == std::string_view::npos)
        return std::nullopt;

    mode_t permissions = 0;

    for (size_t i = 1; i < 10; ++i)
    {
        const auto letter = mode[i];
        const auto expected = "rwx"[(i - 1) % 3];
        const bool isExecute = expected == 'x';
        const bool set = letter == expected || (isExecute && (letter == 's' || letter == 't'));
        const bool unset = letter == '-' || (isExecute && (letter == 'S' || letter == 'T'));

        if (! set && ! unset)
            return std::nullopt;

        permissions = static_cast<mode_t> (permissions << 1) | (set ? 1 : 0);
    }

    return permissions;
}

bool parseListing (const std::string& text, ArchiveListing& listing)
{
    listing = ArchiveListing();

    const auto lines = splitLines (text);
    size_t itemsStart = lines.size();

    // The archive headers come first; a line of ten dashes starts the items.
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i] == "----------")
        {
            itemsStart = i;
            break;
        }
    }

    if (itemsStart == lines.size())
        return false;

    size_t innermostStart = itemsStart;

    for (size_t i = 0; i < itemsStart; ++i)
    {
        if (startsWith (lines[i], "Type = "))
        {
            listing.types.emplace_back (lines[i].substr (7));
            innermostStart = i + 1;
        }
    }

    for (size_t i = innermostStart; i < itemsStart; ++i)
        listing.innermostProperties.emplace_back (lines[i]);

    for (size_t i = itemsStart + 1; i < lines.size(); ++i)
    {
        std::string_view key, value;

        if (! splitProperty (lines[i], key, value))
            continue;

        if (key == "Path")
        {
            listing.entries.emplace_back();
            listing.entries.back().path = value;
            continue;
        }

        if (listing.entries.empty())
            continue;

        auto& entry = listing.entries.back();

        if (key == "Folder")
        {
            entry.isFolder = value == "+";
        }
        else if (key == "Mode")
        {
            entry.permissions = permissionsOfListedMode (value);
            entry.hasSpecialBits = showsSpecialBits (value);
            entry.isLink = entry.isLink || (! value.empty() && value.front() == 'l');
            entry.isFolder = entry.isFolder || (! value.empty() && value.front() == 'd');
        }
        else if (key == "Size")
        {
            entry.size = std::max (entry.size, listedSize (value));
        }
        else if (key == "Symbolic Link" && ! value.empty())
        {
            entry.isLink = true;
        }
    }

    return ! listing.types.empty();
}

ProcessResult listImage (const std::string& image)
{
    std::vector<std::string> args { sevenZip, "l", "-slt" };
    args.insert (args.end(), commonSwitches.begin(), commonSwitches.end());
    args.push_back ("--");
    args.push_back (image);
    return runProcess (args, true);
}

ProcessResult extractImage (const std::string& image, const std::string& outputFolder,
                            const std::vector<std::string>& excludedPaths, bool readOnlyModes)
{
    // -sns- leaves alternate streams (extended attributes, resource forks) out instead of writing them as
    // "name:attribute" files beside their owners.
    std::vector<std::string> args { sevenZip, "x", "-sns-", "-bso0", "-o" + outputFolder };
    args.insert (args.end(), commonSwitches.begin(), commonSwitches.end());

    for (const auto& path : excludedPaths)
        args.push_back ("-x!" + path);

    args.push_back ("--");
    args.push_back (image);
    return runProcess (args, false, readOnlyModes ? outputFolder : std::string());
}

bool sevenZipSucceeded (const ProcessResult& result)
{
    return result.started && (result.exitCode == 0 || result.exitCode == 1);
}
} // namespace hdiutil
