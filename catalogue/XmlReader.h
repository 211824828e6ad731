#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlan
{
/** One element of a document read by readSafeXml. */
struct SafeXmlElement
{
    std::string name;                                            // the tag, ASCII letters in lower case
    std::vector<std::pair<std::string, std::string>> attributes; // in document order, references decoded
    std::string text;                                            // character data directly inside, decoded
    std::vector<SafeXmlElement> children;
    long line = 0; // line of the start tag, from 1

    /** The value of the attribute with exactly this name, or nullptr when there is none. */
    const std::string* attribute (std::string_view attributeName) const;
};

/** What readSafeXml made of its input. */
struct SafeXmlDocument
{
    std::optional<SafeXmlElement> root; // empty when the input was refused or is not well-formed
    std::string error;                  // why, when root is empty
    long errorLine = 0;
};

/** Bounds on what one document may cost. */
struct SafeXmlLimits
{
    std::size_t maxBytes = std::size_t { 16 } << 20;
    int maxDepth = 64;
    std::size_t maxElements = std::size_t { 1 } << 18;
};

/** Reads XML that comes from outside (the network, a disk-image tool) with Expat.

    Nothing is ever loaded from disk or the network: a document declaring entities is refused, as is one
    nested deeper, larger or with more elements than the limits allow. The bytes are read as UTF-8 whatever the
    declaration says. As the catalogues published so far rely on the old lenient reader, tag names are taken in any
    letter case (and given in lower case), an ampersand that starts no reference is taken as itself, and whatever
    follows the root element is ignored.
*/
SafeXmlDocument readSafeXml (std::string_view bytes, const SafeXmlLimits& limits = {});
} // namespace vorlan
