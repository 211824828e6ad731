#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** The program-wide language "cn": the catalogue area every device is read for, and the panel's start language. */
const juce::String& defaultLanguage();
} // namespace vorlan
