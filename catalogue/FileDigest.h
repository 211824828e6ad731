#pragma once

#include <juce_core/juce_core.h>

/** The SHA-256 of a file's bytes in lower-case hexadecimal, by OpenSSL; empty when the file cannot be read. */
juce::String sha256OfFile (const juce::File& file);
