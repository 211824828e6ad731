#include "app/CustomLookAndFeel.h"
#include "ui/ProgressBarText.h"

#include <gtest/gtest.h>

using namespace vorlan;

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

constexpr juce::int64 MB = 1024 * 1024;
} // namespace

TEST (ProgressBarText, SaysPercentageSpeedAndTimeLeftInTheDisplayLanguage)
{
    struct Case
    {
        juce::int64 downloaded, total;
        double speed;
        const char* language;
        const char* expected;
    };

    const Case cases[] = {
        { 34 * MB, 100 * MB, 3.2 * MB, "en", "34% \xc2\xb7 3.2 MB/s \xc2\xb7 0:21 left" },
        { 34 * MB, 100 * MB, 3.2 * MB, "cn", "34% \xc2\xb7 3.2 MB/s \xc2\xb7 \xe5\x89\xa9\xe4\xbd\x99 0:21" },
        { 0, 500 * MB, 100.0 * 1024, "en", "0% \xc2\xb7 100 KB/s \xc2\xb7 1:25:20 left" },
        { 99 * MB, 100 * MB, 512, "en", "99% \xc2\xb7 512 B/s \xc2\xb7 34:08 left" },
        { 10, 100, 0, "en", "10% \xc2\xb7 0 B/s" },                            // nothing moves: no estimate
        { 100 * MB, 100 * MB, 5.0 * MB, "en", "100% \xc2\xb7 5.0 MB/s" },      // done: nothing left
        { 12 * MB + MB / 3, -1, 3.2 * MB, "en", "12.3 MB \xc2\xb7 3.2 MB/s" }, // length unknown
        { 12 * MB + MB / 3, -1, 3.2 * MB, "cn", "12.3 MB \xc2\xb7 3.2 MB/s" },
        { 900, 0, 1536, "en", "900 B \xc2\xb7 2 KB/s" },
        { 3 * 1024 * MB, 4 * 1024 * MB, 2.0 * 1024 * MB, "en", "75% \xc2\xb7 2.0 GB/s \xc2\xb7 0:01 left" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (progressBarText (c.downloaded, c.total, c.speed, c.language), utf8 (c.expected)) << c.expected;
}

TEST (ProgressBarText, SpeedIsSmoothedOverTheLastSeconds)
{
    SpeedEstimate speed;
    EXPECT_EQ (speed.bytesPerSecond(), 0.0);

    // Ten seconds at 1 MB/s, one tick every half second.
    for (int tick = 0; tick <= 20; ++tick)
        speed.add (tick * 0.5, tick * MB / 2);

    EXPECT_NEAR (speed.bytesPerSecond(), 1.0 * MB, 1.0);

    // One burst of 3 MB in a tick moves the figure, but not to the tick's own 6 MB/s.
    speed.add (10.5, 10 * MB + 3 * MB);
    EXPECT_GT (speed.bytesPerSecond(), 1.5 * MB);
    EXPECT_LT (speed.bytesPerSecond(), 2.5 * MB);

    // Seconds later the burst has left the window.
    for (int tick = 22; tick <= 30; ++tick)
        speed.add (tick * 0.5, 13 * MB + (tick - 21) * MB / 2);
    EXPECT_NEAR (speed.bytesPerSecond(), 1.0 * MB, 1.0);
}

TEST (ProgressBarText, FitsTheBarOrIsShortenedWholeGlyphsOnly)
{
    CustomLookAndFeel lf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);

    const juce::String longest[] = {
        progressBarText (99 * MB, 100 * 1024 * MB, 1023.0 * 1024, "en"),
        progressBarText (99 * MB, 100 * 1024 * MB, 1023.0 * 1024, "cn"),
        progressBarText (1023 * 1024 * MB, -1, 1023.0 * MB, "en"),
    };

    // The bar on the panel is 560 wide: the whole text fits with room to spare.
    for (const auto& text : longest)
        EXPECT_LT (juce::Font (14.0f).getStringWidthFloat (text), 560.0f - 40.0f) << text;

    // Too narrow a bar shortens the text with an ellipsis: no white pixel on its edges.
    for (const auto& text : longest)
    {
        double value = 0.5;
        juce::ProgressBar bar (value);
        const int width = 120;
        juce::Image image (juce::Image::ARGB, width, 30, true);
        juce::Graphics g (image);
        lf.drawProgressBar (g, bar, width, 30, 0.0, text);

        int whiteInside = 0;
        for (int y = 0; y < 30; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                const auto white = pixel.getRed() > 200 && pixel.getGreen() > 200 && pixel.getBlue() > 200;
                if (white && (x == 0 || x == width - 1))
                    ADD_FAILURE() << "ink at the edge, x = " << x << ": " << text;
                whiteInside += white ? 1 : 0;
            }
        }

        EXPECT_GT (whiteInside, 50) << text;
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
