#pragma once

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

namespace vorlan
{
/** One thing in a catalogue that the program would silently skip or get wrong. */
struct CatalogueProblem
{
    long line = 0;
    juce::String text;
};

struct CatalogueCheckReport
{
    std::vector<CatalogueProblem> problems; // in line order
    juce::StringArray summary;              // per device: the same lines the program logs for it (see below)
};

/** Checks the exact bytes of a list.xml as the program reads them (with Catalogue::fromBytes, the program's own
    hardened reader, so what the check says is what the program does).

    The summary holds, for every pid in the file in order of first appearance, a line "device <device ID>: <name>"
    (the ID as formatDeviceId writes it), followed by what DeviceDatabase logs when it loads that device on the
    system osTag names.
*/
CatalogueCheckReport checkCatalogue (std::string_view bytes, const juce::String& osTag = "mac");
} // namespace vorlan
