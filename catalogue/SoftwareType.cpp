/*
 * Translates between short software codes and display names through one fixed table of five pairs.
 * convertSoftwareType maps either way, and isSoftwareTypeCode accepts codes only, never display
 * names.
 */
#include "catalogue/SoftwareType.h"

#include <array>
#include <utility>

namespace vorlan
{
namespace
{
const std::array<std::pair<juce::String, juce::String>, 5>& softwareTypeTable()
{
    static const std::array<std::pair<juce::String, juce::String>, 5> table { {
        { "velkor", "Velkor Elite" },
        { "drumlin", "Drumlin Base" },
        { "pallix", "Pallix" },
        { "tv7", "Tarvane 7" },
        { "sonwick", "Sonwick" },
    } };

    return table;
}
} // namespace

bool isSoftwareTypeCode (const juce::String& text)
{
    for (const auto& row : softwareTypeTable())
        if (text == row.first)
            return true;

    return false;
}

juce::String convertSoftwareType (const juce::String& text)
{
    const auto& table = softwareTypeTable();

    // Codes are tried before display names, so "tv7" gives "Tarvane 7", and "Tarvane 7" gives
    // "tv7" only in the second loop.
    for (const auto& [code, displayName] : table)
        if (text == code)
            return displayName;

    for (const auto& [code, displayName] : table)
        if (text == displayName)
            return code;

    // Text matching neither column, including empty text or a different case, gives "Unknown".
    return "Unknown";
}
} // namespace vorlan
