#pragma once

#include "install/ProcessRunner.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace vorlan
{
/** Whether a downloaded package is what the catalogue promised, checked before anything opens it. Each returns
    nothing when all is well, else a line saying what was found. */
namespace PackageCheck
{
/** The file's SHA-256 against the catalogue's (64 hexadecimal digits, either case); no expectation, no check. */
std::optional<juce::String> digestProblem (const juce::String& expected, const juce::String& actual);

/** A name ending in "zip" must hold a whole ZIP archive, anything else an image the disk-image tool accepts. */
std::optional<juce::String> contentProblem (const juce::File& file, const juce::String& urlFileName,
                                            const ProcessRunner& tools);

/** A few words on what a file holds, for a log line: "an empty file", "an HTML page", or its first bytes. */
juce::String describeContent (const juce::File& file);
} // namespace PackageCheck
} // namespace vorlan
