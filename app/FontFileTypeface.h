#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace vorlan
{
/** A typeface whose glyph outlines are read from a font file, one face of it, as the glyphs are first drawn.

    FreeType reads the file through ordinary reads: the face costs the tables FreeType keeps and the glyphs drawn.
    The framework's own faces either copy the whole file into memory or map it, and a mapped file makes the kernel
    map the pages around every glyph touched, which for a large Chinese font is megabytes for a few characters.
    Kerning tables are not read: the faces this is used for carry none.
*/
class FontFileTypeface : public juce::CustomTypeface
{
public:
    /** The face at faceIndex in the file (a collection holds several), or nullptr when the file cannot be read as
        a scalable font. */
    static juce::Typeface::Ptr open (const juce::File& file, int faceIndex = 0);

    ~FontFileTypeface() override;

    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    struct Face;

    explicit FontFileTypeface (std::unique_ptr<Face>);

    std::unique_ptr<Face> face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FontFileTypeface)
};
} // namespace vorlan
