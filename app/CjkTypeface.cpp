#include "app/CjkTypeface.h"

#include "app/SystemFolders.h"

namespace vorlan
{
namespace
{
struct FontFile
{
    juce::File file;
    juce::String family; // of the first face
};

// Font files known to carry Latin and Chinese glyphs in their first face, best first.
FontFile findFontFile()
{
    const std::initializer_list<std::pair<const char*, const char*>> known {
        { "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "WenQuanYi Micro Hei" },
        { "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", "WenQuanYi Zen Hei" },
        { "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK JP" },
    };

    for (const auto& [path, family] : known)
    {
        const juce::File file (path);

        if (file.existsAsFile())
            return { file, family };
    }

    return {};
}

/** Makes the framework open the font by its path, so that FreeType maps the file and only the pages of the
    glyphs drawn become resident. The framework takes fonts by name from .ttf files only, so the collection is
    shown to it through a .ttf link in the temporary folder; the link stays there for the next start (the
    framework opens the file by that path each time a face is made). Returns nullptr when the face cannot be
    opened this way. */
juce::Typeface::Ptr openMappedFace (const FontFile& font)
{
    const auto folder = SystemFolders::temporaryFolder().getChildFile ("fonts");
    const auto link = folder.getChildFile (font.file.getFileNameWithoutExtension() + ".ttf");

    if (link.getLinkedTarget() != font.file &&
        ! (folder.createDirectory().wasOk() && font.file.createSymbolicLink (link, true)))
        return nullptr;

    static const bool scanned = (juce::Typeface::scanFolderForFonts (folder), true);
    juce::ignoreUnused (scanned);

    // The framework would crash on a known family whose file has gone.
    if (! link.existsAsFile() || ! juce::Font::findAllTypefaceNames().contains (font.family))
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (juce::Font (font.family, 16.0f, juce::Font::plain));
}

/** The framework keeps its own 5 MB copy of the bytes of a face made from memory: the fallback. */
juce::Typeface::Ptr copyFace (const juce::File& file)
{
    const juce::MemoryMappedFile mapped (file, juce::MemoryMappedFile::readOnly);

    if (mapped.getData() == nullptr)
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (mapped.getData(), mapped.getSize());
}
} // namespace

CjkTypeface::CjkTypeface()
{
    const auto font = findFontFile();

    if (font.file == juce::File())
        return;

    typeface = openMappedFace (font);

    if (typeface == nullptr)
        typeface = copyFace (font.file);
}
} // namespace vorlan
