#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** Text from outside made safe for one log message: control characters are written as escapes ("\n", "\x1b"),
    so a name or address can never start a line of its own or drive a terminal. */
juce::String escapedForLog (const juce::String& text);
} // namespace vorlan
