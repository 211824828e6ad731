#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vorlan
{
/** One usable download to install, and where its result words go. */
struct InstallJob
{
    juce::URL url;
    juce::File downloadedFile;
    std::function<void (juce::String)> report;
};
} // namespace vorlan
