#include "catalogue/LogText.h"

namespace vorlan
{
bool isControlCharacter (juce::juce_wchar c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

juce::String escapedForLog (const juce::String& text)
{
    // Nearly every text is plain: it goes out as it is, without being copied.
    auto plain = true;

    for (auto p = text.getCharPointer(); plain && ! p.isEmpty();)
        plain = ! isControlCharacter (p.getAndAdvance());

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
        else if (isControlCharacter (c))
            result << "\\x" << juce::String::toHexString ((int) c);
        else
            result << juce::String::charToString (c);
    }

    return result;
}
namespace
{
/** The length of the valid UTF-8 sequence at bytes[0], or 0 when there is none (overlong forms, surrogates and
    code points past U+10FFFF are not valid). */
size_t validSequenceAt (const unsigned char* bytes, size_t available)
{
    const auto lead = bytes[0];

    if (lead < 0x80)
        return 1;

    const size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                          : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                         : 0;

    if (length == 0 || length > available)
        return 0;

    for (size_t i = 1; i < length; ++i)
        if ((bytes[i] & 0xc0) != 0x80)
            return 0;

    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    const auto second = bytes[1];

    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second > 0x8f))
        return 0;

    return length;
}
} // namespace

juce::String textFromBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    std::string text;
    text.reserve (size);

    for (size_t i = 0; i < size;)
    {
        if (const auto length = validSequenceAt (bytes + i, size - i); length > 0)
        {
            text.append (reinterpret_cast<const char*> (bytes + i), length);
            i += length;
        }
        else
        {
            text.append ("\xef\xbf\xbd"); // U+FFFD
            ++i;
        }
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

bool isUtf8 (const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    for (size_t i = 0; i < size;)
    {
        const auto length = validSequenceAt (bytes + i, size - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}
} // namespace vorlan
