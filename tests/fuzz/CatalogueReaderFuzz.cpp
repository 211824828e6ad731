// libFuzzer target for the reader of XML from outside: it must never crash, hang or read past its input,
// whatever the bytes.
#include "catalogue/XmlReader.h"

#include <cstddef>
#include <cstdint>

using namespace vorlan;

namespace
{
std::size_t visit (const SafeXmlElement& element)
{
    auto size = element.name.size() + element.text.size();

    for (const auto& [key, value] : element.attributes)
        size += key.size() + value.size();

    if (const auto* pid = element.attribute ("pid"))
        size += pid->size();

    for (const auto& child : element.children)
        size += visit (child);

    return size;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto document = readSafeXml ({ reinterpret_cast<const char*> (data), size });

    if (document.root)
        visit (*document.root);

    return 0;
}
