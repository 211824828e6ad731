#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** What the download and installation side reports, and what the panel says about it. */
namespace StatusText
{
enum class Kind
{
    progress, // any text with "%", such as "45.3% 3MB/s"
    downloaded,
    installError,
    appFound,
    manualInstall,
    otherError // every other text, "Download error" and "Download failed" among them
};

Kind classify (const juce::String& text);

/** The progress as a fraction: "45.3% 3MB/s" gives 0.453. A text without a number before its first blank gives 0. */
double progressOf (const juce::String& text);

/** The status line for a result word in the display language; empty for progress texts. */
juce::String message (Kind kind, const juce::String& softwareName, const juce::String& language);

/** The log line a result word earns, or an empty text when it earns none. */
juce::String logLine (const juce::String& text);
} // namespace StatusText
} // namespace vorlan
