#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** Text from outside made safe for one log message: control characters are written as escapes ("\n", "\x1b"),
    so a name or address can never start a line of its own or drive a terminal. */
juce::String escapedForLog (const juce::String& text);

/** Whether a character is one escapedForLog escapes: C0 and C1 controls, DEL, and the line and paragraph
    separators. */
bool isControlCharacter (juce::juce_wchar c);

/** Bytes from outside (a tool's output, which may echo names from an image or what a package prints) as text:
    every byte that is not part of a valid UTF-8 sequence becomes U+FFFD. The framework's own decoding overruns
    its buffer on some invalid sequences, so such bytes must never reach it. */
juce::String textFromBytes (const void* data, size_t size);

/** Whether bytes from outside are valid UTF-8 throughout, as textFromBytes judges it: only then may the framework
    read them as text where they stand (a juce::String made of raw bytes, such as an archive's entry names). */
bool isUtf8 (const void* data, size_t size);
} // namespace vorlan
