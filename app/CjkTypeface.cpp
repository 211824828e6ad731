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

    if (file == juce::File())
        return;

    // The framework keeps its own copy of the bytes for FreeType, so the file is only mapped while the face is
    // made: a copy of ours would double the font's 5 MB for the whole run.
    const juce::MemoryMappedFile mapped (file, juce::MemoryMappedFile::readOnly);

    if (mapped.getData() != nullptr)
        typeface = juce::Typeface::createSystemTypefaceFor (mapped.getData(), mapped.getSize());
}
