#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vorlan
{
/** A typeface with both Latin and Chinese glyphs, loaded once and shared.

    JUCE 7 on Linux has no per-glyph font fallback and cannot find typefaces inside .ttc collections by name,
    so Chinese text would draw as boxes. The look-and-feel substitutes this face for the typefaces the panel asks
    for. Hold a juce::SharedResourcePointer<CjkTypeface>; the face is made when the first holder appears, and
    reads its glyphs from the font file as they are drawn (FontFileTypeface).
*/
class CjkTypeface
{
public:
    CjkTypeface();

    /** The loaded typeface, or nullptr when no suitable font file is installed. */
    juce::Typeface::Ptr get() const { return typeface; }

private:
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE (CjkTypeface)
};
} // namespace vorlan
