#include "catalogue/LogText.h"

namespace vorlan
{
namespace
{
bool isControl (juce::juce_wchar c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029;
}
} // namespace

juce::String escapedForLog (const juce::String& text)
{
    // Nearly every text is plain: it goes out as it is, without being copied.
    auto plain = true;

    for (auto p = text.getCharPointer(); plain && ! p.isEmpty();)
        plain = ! isControl (p.getAndAdvance());

    if (plain)
        return text;

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 16);

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '\n')
            result << "\\n";
        else if (c == '\r')
            result << "\\r";
        else if (c == '\t')
            result << "\\t";
        else if (isControl (c))
            result << "\\x" << juce::String::toHexString ((int) c);
        else
            result << juce::String::charToString (c);
    }

    return result;
}
} // namespace vorlan
