#include "app/CjkTypeface.h"

namespace
{
// Font files known to carry Latin and Chinese glyphs in their first face, best first.
juce::File findFontFile()
{
    for (const auto* path :
         { "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
           "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc" })
    {
        const juce::File file (path);

        if (file.existsAsFile())
            return file;
    }

    return {};
}
} // namespace

CjkTypeface::CjkTypeface()
{
    const auto file = findFontFile();

    if (file != juce::File() && file.loadFileAsData (fontData))
        typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
}
