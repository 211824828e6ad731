/*
 * Draws text-button captions and the progress bar itself. It also hands the shared Chinese-capable
 * face to Linux text that names the program's two fonts or uses the default sans-serif face. Each
 * instance holds the face through a shared resource pointer, so the face is loaded once.
 */
#include "app/CustomLookAndFeel.h"

namespace vorlan
{
CustomLookAndFeel::CustomLookAndFeel()
{
    // With no suitable font file installed, the framework's own default sans-serif face stays in
    // place.
    if (auto face = cjkTypeface->get())
        setDefaultSansSerifTypeface (face);
}

CustomLookAndFeel::~CustomLookAndFeel() = default;

void CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (juce::Font ("Microsoft YaHei", 16.0f, juce::Font::plain));
    g.setColour (button.findColour (juce::TextButton::textColourOnId, false));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 2);
}

void CustomLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height, double progress,
                                         const juce::String& textToShow)
{
    // The fill width is truncated to whole pixels: width 200 at progress 0.37 gives 74.
    const auto filledWidth = (int) (width * progress);

    g.setColour (juce::Colour (0xFFADD8E6));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);

    g.setColour (juce::Colour (0xFF006994));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) filledWidth, (float) height, 5.0f);

    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, true);
}

juce::Typeface::Ptr CustomLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto& name = font.getTypefaceName();

    // Only the two names the program asks for are replaced. Every other font goes to the standard
    // lookup, and so does every font when no face loaded.
    if (auto face = cjkTypeface->get(); face != nullptr && (name == "Microsoft YaHei" || name == "Arial"))
        return face;

    return LookAndFeel_V4::getTypefaceForFont (font);
}
} // namespace vorlan
