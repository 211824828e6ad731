#include "install/MountPoint.h"

#include "catalogue/XmlReader.h"

#include <cstring>

namespace vorlan
{
namespace
{
juce::String plainVolumeFolder (const juce::String& path, const juce::String& volumesPrefix)
{
    if (volumesPrefix.isEmpty() || ! path.startsWith (volumesPrefix))
        return {};

    const auto name = path.substring (volumesPrefix.length());

    if (name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
        return {};

    return path;
}

juce::String fromDictionaries (const SafeXmlElement& element, const juce::String& volumesPrefix)
{
    if (element.name == "dict")
    {
        // A dictionary holds key and value elements in turn.
        for (size_t i = 0; i + 1 < element.children.size(); ++i)
        {
            const auto& key = element.children[i];
            const auto& value = element.children[i + 1];

            if (key.name == "key" && key.text == "mount-point" && value.name == "string")
                if (const auto path = plainVolumeFolder (
                        juce::String::fromUTF8 (value.text.data(), (int) value.text.size()), volumesPrefix);
                    path.isNotEmpty())
                    return path;
        }
    }

    for (const auto& child : element.children)
        if (const auto path = fromDictionaries (child, volumesPrefix); path.isNotEmpty())
            return path;

    return {};
}
} // namespace

juce::String mountPointFromPlist (const juce::String& toolOutput, const juce::String& volumesPrefix)
{
    // Messages on standard error may come before or after the property list in the joined output.
    auto start = toolOutput.indexOf ("<?xml");
    start = start >= 0 ? start : toolOutput.indexOf ("<plist");
    const auto end = toolOutput.lastIndexOf ("</plist>");

    if (start < 0 || end < start)
        return {};

    const auto bytes = toolOutput.substring (start, end + (int) std::strlen ("</plist>")).toStdString();
    const auto document = readSafeXml (bytes);

    return document.root ? fromDictionaries (*document.root, volumesPrefix) : juce::String();
}

juce::String mountPointFromPlainText (const juce::String& toolOutput, const juce::String& volumesPrefix)
{
    // Fields are separated by tabs; a mount point may hold blanks, even at its ends, so it is not trimmed.
    for (const auto& line : juce::StringArray::fromLines (toolOutput))
        if (const auto path = plainVolumeFolder (line.fromLastOccurrenceOf ("\t", false, false), volumesPrefix);
            path.isNotEmpty())
            return path;

    return {};
}
} // namespace vorlan
