#include "app/CjkTypeface.h"
#include "app/FontFileTypeface.h"

#include <gtest/gtest.h>

#include <malloc.h>

using namespace vorlan;

namespace
{
const juce::File chineseFont ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");

// Latin, digits, punctuation, a space and ideographs, as the panel shows them.
const auto sample = juce::String::fromUTF8 ("Install Velkor 2.1, gy!安装驱动程序已就绪");

int fontMappings()
{
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/maps").loadFileAsString()))
        count += line.endsWith (chineseFont.getFileName()) ? 1 : 0;

    return count;
}
} // namespace

TEST (FontFileTypeface, GlyphsAndMetricsMatchTheFrameworksOwnFace)
{
    ASSERT_TRUE (chineseFont.existsAsFile());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (chineseFont.loadFileAsData (bytes));
    const auto theirs = juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
    const auto ours = FontFileTypeface::open (chineseFont);

    ASSERT_NE (theirs, nullptr);
    ASSERT_NE (ours, nullptr);
    EXPECT_EQ (ours->getName(), theirs->getName());
    EXPECT_FLOAT_EQ (ours->getAscent(), theirs->getAscent());
    EXPECT_FLOAT_EQ (ours->getStringWidth (sample), theirs->getStringWidth (sample));

    for (const auto character : sample)
    {
        juce::Path ourPath, theirPath;
        ours->getOutlineForGlyph ((int) character, ourPath);
        theirs->getOutlineForGlyph ((int) character, theirPath);

        const auto a = ourPath.getBounds(), b = theirPath.getBounds();
        EXPECT_EQ (ourPath.isEmpty(), theirPath.isEmpty()) << (int) character;
        EXPECT_NEAR (a.getX(), b.getX(), 1e-4) << (int) character;
        EXPECT_NEAR (a.getY(), b.getY(), 1e-4) << (int) character;
        EXPECT_NEAR (a.getRight(), b.getRight(), 1e-4) << (int) character;
        EXPECT_NEAR (a.getBottom(), b.getBottom(), 1e-4) << (int) character;

        // Same shape: the same points inside and outside across the glyph's box. FreeType puts the on-curve
        // points it implies between two control points on whole font units, the framework does not, so points
        // within a hair's breadth of the outline may fall either way.
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j)
            {
                const juce::Point<float> p (b.getX() + b.getWidth() * (float) i / 20.0f,
                                            b.getY() + b.getHeight() * (float) j / 20.0f);
                juce::Point<float> nearest;
                theirPath.getNearestPoint (p, nearest);

                if (p.getDistanceFrom (nearest) > 1e-3f)
                {
                    EXPECT_EQ (ourPath.contains (p), theirPath.contains (p))
                        << (int) character << " at " << i << "," << j;
                }
            }
    }
}

TEST (FontFileTypeface, WhatIsNotAFontGivesNoFace)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto notAFont = folder.getNonexistentChildFile ("not-a-font", ".ttc");
    notAFont.replaceWithText ("this is text, not a font");

    for (const auto& file : { notAFont, folder.getChildFile ("no-such-font.ttc"), folder })
        EXPECT_EQ (FontFileTypeface::open (file), nullptr) << file.getFullPathName();

    EXPECT_EQ (FontFileTypeface::open (chineseFont, 99), nullptr) << "a face the collection does not have";
    notAFont.deleteFile();
}

TEST (CjkTypeface, FontFileIsNeitherCopiedNorMapped)
{
    // A face made from memory keeps its own 5 MB copy of the font; a face opened by path maps the file, and the
    // kernel then maps megabytes around the few glyphs drawn. Ours reads what it needs.
    const auto mappingsBefore = fontMappings();
    const auto heapBefore = mallinfo2().uordblks;
    {
        const CjkTypeface cjk;
        ASSERT_NE (cjk.get(), nullptr);

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (cjk.get()).withHeight (16.0f), sample, 0.0f, 0.0f);
        ASSERT_GT (glyphs.getNumGlyphs(), 0);

        EXPECT_EQ (fontMappings(), mappingsBefore);
        EXPECT_LT (mallinfo2().uordblks - heapBefore, (size_t) 2 * 1024 * 1024);
    }
}
