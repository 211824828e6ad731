#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** The panel's texts in its two display languages. Any language other than "en" is Chinese. */
namespace PanelTexts
{
bool isEnglish (const juce::String& language);

/** "Product" / "产品型号" */
juce::String productLabel (const juce::String& language);

/** "Install Velkor Elite" / "安装 Velkor Elite 专业版"; the Chinese text names the edition of two products. */
juce::String installButton (const juce::String& typeCode, const juce::String& displayName,
                            const juce::String& language);

/** The line above the install buttons: what was found for the device in the box. */
juce::String supportLine (bool hasButtons, bool hasDevices, const juce::String& language);
} // namespace PanelTexts
} // namespace vorlan
