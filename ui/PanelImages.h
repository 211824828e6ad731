#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vorlan
{
/** The images stored in the program, decoded once and cached by the framework. */
namespace PanelImages
{
juce::Image logo();
juce::Image englishToggle();
juce::Image chineseToggle();

/** The toggle image that shows the given display language. */
juce::Image toggleFor (const juce::String& language);
} // namespace PanelImages
} // namespace vorlan
