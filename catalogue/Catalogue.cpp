/*
 * Turns catalogue bytes into a Catalogue. readSafeXml parses them, and the root must be a "list"
 * element. Each "item" child becomes a CatalogueEntry whose attribute values are moved out of the
 * parsed tree. fromFile refuses a file larger than the reader's byte limit before loading it. Both
 * entry points report failure through status and error rather than by throwing.
 */
#include "catalogue/Catalogue.h"

#include "catalogue/XmlReader.h"

#include <cstdlib>

namespace vorlan
{
namespace
{
/** Takes the attribute's value out of the element. */
std::string attributeText (SafeXmlElement& element, std::string_view name)
{
    // The first attribute of that name wins. Its value is moved out, so entryFor reads each name
    // only once per element.
    for (auto& [key, value] : element.attributes)
        if (key == name)
            return std::move (value);

    return {};
}

CatalogueEntry entryFor (SafeXmlElement& item)
{
    CatalogueEntry entry;
    entry.pid = attributeText (item, "pid");
    entry.area = attributeText (item, "area");
    entry.name = attributeText (item, "name");
    entry.type = attributeText (item, "type");
    entry.os = attributeText (item, "os");
    entry.file = attributeText (item, "file");
    entry.sha256 = attributeText (item, "sha256");
    // Derived from the pid text just read: " -1" becomes 0xffffffff and "12abc" becomes 12.
    entry.productId = Catalogue::productIdForPid (entry.pid.c_str());
    entry.line = item.line;
    return entry;
}
} // namespace

juce::uint32 Catalogue::productIdForPid (const char* pid)
{
    return (juce::uint32) (int) std::strtol (pid, nullptr, 10);
}

Catalogue Catalogue::fromBytes (std::string_view bytes)
{
    Catalogue catalogue;
    auto document = readSafeXml (bytes);

    if (! document.root || document.root->name != "list")
    {
        catalogue.status = Status::invalid;
        // A root is present only when parsing succeeded, so the message names the wrong root;
        // otherwise the reader's own error is passed on.
        catalogue.error = document.root ? "the root element is not \"list\"" : juce::String (document.error);
        catalogue.errorLine = document.errorLine;
        return catalogue;
    }

    catalogue.status = Status::read;
    const auto base = attributeText (*document.root, "driverBaseUrlCN");
    catalogue.baseUrl = juce::String::fromUTF8 (base.data(), (int) base.size());

    catalogue.entries.reserve (document.root->children.size());

    for (auto& child : document.root->children)
        if (child.name == "item") // names come in lower case: tags are matched in any case
            catalogue.entries.push_back (entryFor (child));

    return catalogue;
}

Catalogue Catalogue::fromFile (const juce::File& catalogueFile)
{
    if (! catalogueFile.existsAsFile())
        return {};

    juce::MemoryBlock bytes;

    // The size is checked before loading, so an oversized file is never read into memory.
    // errorLine stays 0 on this path.
    if (catalogueFile.getSize() > (juce::int64) SafeXmlLimits().maxBytes || ! catalogueFile.loadFileAsData (bytes))
    {
        Catalogue catalogue;
        catalogue.status = Status::invalid;
        catalogue.error = "cannot be read";
        return catalogue;
    }

    return fromBytes ({ static_cast<const char*> (bytes.getData()), bytes.getSize() });
}
} // namespace vorlan
