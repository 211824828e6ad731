#include "catalogue/SoftwareType.h"

#include <array>
#include <utility>

juce::String convertSoftwareType (const juce::String& text)
{
    static const std::array<std::pair<juce::String, juce::String>, 5> table { {
        { "velkor", "Velkor Elite" },
        { "drumlin", "Drumlin Base" },
        { "pallix", "Pallix" },
        { "tv7", "Tarvane 7" },
        { "sonwick", "Sonwick" },
    } };

    for (const auto& [code, displayName] : table)
        if (text == code)
            return displayName;

    for (const auto& [code, displayName] : table)
        if (text == displayName)
            return code;

    return "Unknown";
}
