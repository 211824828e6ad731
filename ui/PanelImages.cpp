/*
 * Returns the logo and the two language-toggle images from data built into the program, through
 * ImageCache, which decodes each one once. toggleFor gives the English toggle for a language that
 * PanelTexts calls English and the Chinese one for any other.
 */
#include "ui/PanelImages.h"

#include "ui/PanelTexts.h"

#include <VorlanImages.h>

namespace vorlan
{
namespace PanelImages
{
juce::Image logo()
{
    return juce::ImageCache::getFromMemory (VorlanImages::logo_png, VorlanImages::logo_pngSize);
}

juce::Image englishToggle()
{
    return juce::ImageCache::getFromMemory (VorlanImages::toggle_en_png, VorlanImages::toggle_en_pngSize);
}

juce::Image chineseToggle()
{
    return juce::ImageCache::getFromMemory (VorlanImages::toggle_cn_png, VorlanImages::toggle_cn_pngSize);
}

juce::Image toggleFor (const juce::String& language)
{
    return PanelTexts::isEnglish (language) ? englishToggle() : chineseToggle();
}
} // namespace PanelImages
} // namespace vorlan
