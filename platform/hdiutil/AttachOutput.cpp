/*
 * Turns an AttachedVolume into the text the macOS tool prints after an attach: either an XML
 * property list or tab-separated lines. Both start with a whole-disk entry, but only when a
 * partition scheme is known, and then give the volume entry. kindOf supplies the volume's content
 * hints and kind from its file system. wholeDiskDevice and volumeDevice build the device names
 * from diskNumber. Every string value in the property list passes through escapeXml.
 */
#include "hdiutil/AttachOutput.h"

namespace hdiutil
{
namespace
{
// An empty hint means the property list leaves that key out, while the plain text still pads it to
// a blank column.
struct VolumeKind
{
    const char* contentHint;
    const char* unmappedContentHint;
    const char* volumeKind;
};

VolumeKind kindOf (FileSystem fileSystem)
{
    switch (fileSystem)
    {
        case FileSystem::hfs:
            return { "Apple_HFS", "48465300-0000-11AA-AA11-00306543ECAC", "hfs" };
        case FileSystem::apfs:
            return { "41504653-0000-11AA-AA11-00306543ECAC", "41504653-0000-11AA-AA11-00306543ECAC", "apfs" };
        case FileSystem::iso9660:
            return { "", "", "cd9660" };
        case FileSystem::udf:
            return { "", "", "udf" };
        case FileSystem::fat:
            return { "DOS_FAT_32", "DOS_FAT_32", "msdos" };
    }

    // Reached only for a value outside the listed enumerators: both hint keys are left out and
    // volume-kind is empty.
    return { "", "", "" };
}

std::string stringElement (const std::string& key, const std::string& value, const char* indent)
{
    return std::string (indent) + "<key>" + key + "</key>\n" + indent + "<string>" + escapeXml (value) + "</string>\n";
}

std::string boolElement (const std::string& key, bool value, const char* indent)
{
    return std::string (indent) + "<key>" + key + "</key>\n" + indent + (value ? "<true/>\n" : "<false/>\n");
}

std::string padded (std::string text, size_t width)
{
    // Never truncates: "/dev/disk2" (10 characters) padded to 20 gets 10 spaces, and text already
    // at width or longer comes back unchanged.
    if (text.size() < width)
        text.append (width - text.size(), ' ');

    return text;
}

std::string wholeDiskDevice (const AttachedVolume& volume)
{
    return "/dev/disk" + std::to_string (volume.diskNumber);
}

// With diskNumber 3 this yields /dev/disk3s1 under a partition scheme and /dev/disk3 without one.
std::string volumeDevice (const AttachedVolume& volume)
{
    // A file system straight in the image has no partition: the whole disk is the volume.
    return wholeDiskDevice (volume) + (volume.partitionScheme.empty() ? "" : "s1");
}
} // namespace

std::string escapeXml (const std::string& text)
{
    std::string escaped;

    for (const char c : text)
    {
        // Only &, < and > are replaced; quotes and apostrophes pass unchanged, since values only
        // ever go into element text.
        switch (c)
        {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
                break;
        }
    }

    return escaped;
}

std::string partitionSchemeForType (const std::string& type)
{
    if (type == "GPT")
        return "GUID_partition_scheme";
    if (type == "APM")
        return "Apple_partition_scheme";
    if (type == "MBR")
        return "FDisk_partition_scheme";

    return {};
}

std::string attachPropertyList (const AttachedVolume& volume)
{
    const auto kind = kindOf (volume.fileSystem);
    const char* const indent = "\t\t\t";

    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n"
                       "<dict>\n"
                       "\t<key>system-entities</key>\n"
                       "\t<array>\n";

    // The whole-disk entry is never mountable and repeats the scheme name as both its content
    // hints.
    if (! volume.partitionScheme.empty())
    {
        text += "\t\t<dict>\n";
        text += stringElement ("content-hint", volume.partitionScheme, indent);
        text += stringElement ("dev-entry", wholeDiskDevice (volume), indent);
        text += boolElement ("potentially-mountable", false, indent);
        text += stringElement ("unmapped-content-hint", volume.partitionScheme, indent);
        text += "\t\t</dict>\n";
    }

    text += "\t\t<dict>\n";

    // ISO 9660 and UDF have empty hints, so their volume entry carries neither hint key.
    if (*kind.contentHint != '\0')
        text += stringElement ("content-hint", kind.contentHint, indent);

    text += stringElement ("dev-entry", volumeDevice (volume), indent);
    text += stringElement ("mount-point", volume.mountPoint, indent);
    text += boolElement ("potentially-mountable", true, indent);

    if (*kind.unmappedContentHint != '\0')
        text += stringElement ("unmapped-content-hint", kind.unmappedContentHint, indent);

    text += stringElement ("volume-kind", kind.volumeKind, indent);
    text += "\t\t</dict>\n"
            "\t</array>\n"
            "</dict>\n"
            "</plist>\n";
    return text;
}

std::string attachPlainText (const AttachedVolume& volume)
{
    std::string text;

    // The whole-disk line has no mount point, so it ends with a bare tab.
    if (! volume.partitionScheme.empty())
        text += padded (wholeDiskDevice (volume), 20) + "\t" + padded (volume.partitionScheme, 31) + "\t\n";

    // For ISO 9660 and UDF the hint column is 31 spaces.
    text += padded (volumeDevice (volume), 20) + "\t" + padded (kindOf (volume.fileSystem).contentHint, 31) + "\t" +
            volume.mountPoint + "\n";
    return text;
}
} // namespace hdiutil
