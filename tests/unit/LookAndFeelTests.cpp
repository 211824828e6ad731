/*
 * Draws progress bars and button captions with CustomLookAndFeel into off-screen ARGB images, then
 * reads pixels back to check the results. The helpers draw into transparent images, compare two
 * images pixel by pixel, and count the pixels that exactly match one colour. The tests check four
 * things: how much of a bar is filled, that the progress text is white and cut to fit, that a
 * button caption does not depend on the enabled state, and that two different Chinese glyphs draw
 * differently.
 */
#include "app/CustomLookAndFeel.h"

#include <gtest/gtest.h>

using namespace vorlan;

namespace
{
// The tests compare these exact ARGB values pixel for pixel, so a change to the bar colours in
// CustomLookAndFeel must be copied here.
const juce::Colour track (0xFFADD8E6), fill (0xFF006994);

// The ProgressBar holds a reference to a double, so value must stay alive while bar does. Only the
// progress passed straight to drawProgressBar decides what is drawn. The height is fixed at 30, so
// row 15 is the middle row.
juce::Image drawBar (CustomLookAndFeel& lf, int width, double progress, const juce::String& text = {})
{
    double value = progress;
    juce::ProgressBar bar (value);
    juce::Image image (juce::Image::ARGB, width, 30, true);
    juce::Graphics g (image);
    lf.drawProgressBar (g, bar, width, 30, progress, text);
    return image;
}

juce::Image drawCaption (CustomLookAndFeel& lf, juce::TextButton& button)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    // The two false arguments draw the caption as neither highlighted nor pressed.
    lf.drawButtonText (g, button, false, false);
    return image;
}

// The loops cover only a's width and height, so callers pass two images of the same size.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// A pixel counts only on an exact match, alpha included. Anti-aliased edge pixels are left out, so
// the thresholds count fully covered pixels only.
int countPixels (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y) == colour ? 1 : 0;
    return count;
}
} // namespace

TEST (CustomLookAndFeel, ProgressBarFillsTruncatedShareOfTheTrack)
{
    CustomLookAndFeel lf;

    struct Case
    {
        int width;
        double progress;
        int firstTrackPixel; // the first pixel of the middle row left unfilled
    };

    // The fill reaches the truncated product of width and progress. For example, 301 × 0.5 = 150.5
    // becomes 150, and 300 × 0.999 = 299.7 becomes 299. At 1.0, all 301 pixels are filled.
    for (const auto& c :
         { Case { 301, 0.0, 0 }, Case { 301, 0.5, 150 }, Case { 300, 0.999, 299 }, Case { 301, 1.0, 301 } })
    {
        const auto image = drawBar (lf, c.width, c.progress);
        const int middle = 15;

        // The five pixels at each end are not checked, so the rule applies only to the interior of
        // the middle row.
        for (int x = 5; x < c.width - 5; ++x)
            ASSERT_EQ (image.getPixelAt (x, middle), x < c.firstTrackPixel ? fill : track)
                << "width " << c.width << " progress " << c.progress << " x " << x;
    }
}

TEST (CustomLookAndFeel, ProgressTextIsWhiteAndShortenedToFit)
{
    CustomLookAndFeel lf;

    // Non-empty text must leave more than five pure white pixels, and empty text must leave none.
    EXPECT_GT (countPixels (drawBar (lf, 301, 0.5, "45.3%"), juce::Colours::white), 5);
    EXPECT_EQ (countPixels (drawBar (lf, 301, 0.5, ""), juce::Colours::white), 0);

    // A text much wider than the bar is cut with an ellipsis rather than spilling: the last pixels stay track.
    const auto image = drawBar (lf, 60, 0.0, juce::String::repeatedString ("W", 40));
    // Progress is 0, so without text the whole bar is track. Pixel 58 would be covered by forty
    // W's if the text ran past the bar's edge.
    EXPECT_EQ (image.getPixelAt (58, 15), track);
}

TEST (CustomLookAndFeel, ButtonCaptionIgnoresEnabledState)
{
    CustomLookAndFeel lf;
    juce::TextButton button ("velkor");
    button.setButtonText ("Install Velkor Elite");
    button.setSize (120, 30);
    // The caption is expected in the textColourOnId colour even though the button is not toggled
    // on. The enabled image must contain more than ten pure red pixels.
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::red);

    const auto enabled = drawCaption (lf, button);
    button.setEnabled (false);
    const auto disabled = drawCaption (lf, button);

    EXPECT_GT (countPixels (enabled, juce::Colours::red), 10);
    // Disabling the button must not change a single pixel.
    EXPECT_TRUE (sameImages (enabled, disabled));
}

TEST (CustomLookAndFeel, NamedTypefacesDrawChineseGlyphs)
{
    CustomLookAndFeel lf;
    // Making lf the default lets the named font be resolved through it. The default is reset to
    // nullptr before lf leaves scope, so it never points at a destroyed object.
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);

    // Without a Chinese-capable face every ideograph draws as the same box.
    const auto render = [] (const char* utf8)
    {
        juce::Image image (juce::Image::ARGB, 40, 30, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font ("Microsoft YaHei", 16.0f, juce::Font::plain));
        g.drawText (juce::String::fromUTF8 (utf8), 0, 0, 40, 30, juce::Justification::centred);
        return image;
    };

    const auto wen = render ("文"), zi = render ("字");
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    EXPECT_GT (countPixels (wen, juce::Colours::black), 3);
    // A fallback box would look the same for both ideographs, so the two images must differ.
    EXPECT_FALSE (sameImages (wen, zi));
}
