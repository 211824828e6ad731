#pragma once

#include "app/CjkTypeface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{
/** The program's look: the framework's standard look, except for the captions of text buttons and the whole
    progress bar, which are drawn here. */
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel();
    ~CustomLookAndFeel() override;

    /** Draws the caption in "Microsoft YaHei" 16 in the button's own text colour, whatever its state. */
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton, bool isButtonDown) override;

    /** Draws a light-blue rounded track, a dark-blue rounded fill from the left and the text in white. */
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;

    /** Stands the Chinese-capable face in for the typefaces the program names but the system may lack. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

private:
    juce::SharedResourcePointer<CjkTypeface> cjkTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};
} // namespace vorlan
