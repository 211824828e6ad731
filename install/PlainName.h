#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vorlan
{
/** Whether a name taken from outside (a package address, a volume, an archive) can only ever name one entry
    directly inside a folder: it is not empty, not "." or "..", does not begin with "~" (which juce::File takes as
    a home folder), is valid UTF-8, and holds no path separator and no control character (NUL, line breaks, and
    the others the log escapes). */
bool isPlainName (const juce::String& name);

/** The entry called name directly inside folder, or nothing when name is not plain. */
std::optional<juce::File> childWithin (const juce::File& folder, const juce::String& name);
} // namespace vorlan
