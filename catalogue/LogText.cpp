#include "catalogue/LogText.h"

namespace vorlan
{
juce::String escapedForLog (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '\n')
            result << "\\n";
        else if (c == '\r')
            result << "\\r";
        else if (c == '\t')
            result << "\\t";
        else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
            result << "\\x" << juce::String::toHexString ((int) c);
        else
            result << juce::String::charToString (c);
    }

    return result;
}
} // namespace vorlan
