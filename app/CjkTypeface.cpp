#include "app/CjkTypeface.h"

#include "app/FontFileTypeface.h"

namespace vorlan
{
namespace
{
// Font files whose first face carries Latin and Chinese glyphs, best first.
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
    if (const auto file = findFontFile(); file != juce::File())
        typeface = FontFileTypeface::open (file);
}
} // namespace vorlan
