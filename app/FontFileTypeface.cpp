/*
 * Builds a framework typeface from one face of a font file through FreeType, reading the file with
 * positioned reads on a descriptor it owns. open makes a Face holding the descriptor, a stream
 * record that routes reads to readAt, the library and the face. It refuses files that are not
 * regular or scalable, or whose ascender does not exceed the descender. Glyphs are added on first
 * use: each is loaded in raw font units and turned into a path by OutlineToPath.
 */
#include "app/FontFileTypeface.h"

#include "catalogue/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace vorlan
{
namespace
{
// FreeType's stream read callback reads count bytes at offset from the descriptor kept in the
// stream, retrying after interrupts and short reads. It returns how many bytes arrived, so fewer
// than count reports an error or the end of the file.
unsigned long readAt (FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    // A count of zero is a seek, which succeeds by returning zero.
    unsigned long done = 0;

    while (done < count)
    {
        const auto got = ::pread ((int) stream->descriptor.value, buffer + done, count - done, (off_t) (offset + done));

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        done += (unsigned long) got;
    }

    return done;
}

/** Turns a glyph outline in font units into a path in units of the font's height, y growing downwards. */
struct OutlineToPath
{
    juce::Path path;
    float scale;

    // FreeType's y grows upwards, so it is negated: at scale 0.001 the point (500, 800) becomes
    // (0.5, -0.8).
    juce::Point<float> point (const FT_Vector* v) const { return { scale * (float) v->x, -scale * (float) v->y }; }

    static OutlineToPath& of (void* user) { return *static_cast<OutlineToPath*> (user); }

    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& self = of (user);

        // Every move begins a new contour, so the one before is closed first; the first move finds
        // the path still empty.
        if (! self.path.isEmpty())
            self.path.closeSubPath();

        self.path.startNewSubPath (self.point (to));
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        auto& self = of (user);
        self.path.lineTo (self.point (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& self = of (user);
        self.path.quadraticTo (self.point (control), self.point (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto& self = of (user);
        self.path.cubicTo (self.point (control1), self.point (control2), self.point (to));
        return 0;
    }
};
} // namespace

struct FontFileTypeface::Face
{
    FileDescriptor file;
    FT_StreamRec stream {};
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    // The face goes before its library, and both go before the member destructors close the
    // descriptor the stream reads from.
    ~Face()
    {
        if (face != nullptr)
            FT_Done_Face (face);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    bool open (const juce::File& path, int faceIndex)
    {
        file = FileDescriptor (::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
        struct stat info
        {
        };

        if (! file.isOpen() || ::fstat (file.get(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;

        stream.size = (unsigned long) info.st_size;
        stream.descriptor.value = file.get();
        stream.read = readAt;

        FT_Open_Args args {};
        args.flags = FT_OPEN_STREAM;
        args.stream = &stream;

        // The ascender must exceed the descender, because their difference divides every glyph's
        // coordinates and the ascent below.
        return FT_Init_FreeType (&library) == 0 && FT_Open_Face (library, &args, faceIndex, &face) == 0 &&
               (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0 && face->ascender > face->descender;
    }
};

juce::Typeface::Ptr FontFileTypeface::open (const juce::File& file, int faceIndex)
{
    auto face = std::make_unique<Face>();

    if (! face->open (file, faceIndex))
        return nullptr;

    return new FontFileTypeface (std::move (face));
}

FontFileTypeface::FontFileTypeface (std::unique_ptr<Face> f)
    : face (std::move (f))
{
    const auto& ft = *face->face;
    // Ascent as a share of the full height: ascender 880 and descender -120 give 880 / 1000 =
    // 0.88.
    setCharacteristics (ft.family_name, ft.style_name, (float) ft.ascender / (float) (ft.ascender - ft.descender),
                        L' ');
}

FontFileTypeface::~FontFileTypeface() = default;

bool FontFileTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    const auto ft = face->face;
    const auto index = FT_Get_Char_Index (ft, (FT_ULong) character);

    // The outline is loaded in raw font units, with no scaling, hinting or transform, and
    // bitmap-only glyphs are refused.
    if (FT_Load_Glyph (ft, index,
                       FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0 ||
        ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    // The same units the framework's own faces use, so texts measure as they did.
    OutlineToPath outline { {}, 1.0f / (float) (ft->ascender - ft->descender) };
    // The two zeros are FreeType's shift and delta, which leave every coordinate unchanged.
    const FT_Outline_Funcs funcs {
        OutlineToPath::moveTo, OutlineToPath::lineTo, OutlineToPath::conicTo, OutlineToPath::cubicTo, 0, 0
    };

    if (FT_Outline_Decompose (&ft->glyph->outline, &funcs, &outline) != 0)
        return false;

    // The last contour is closed here, since no later move closes it.
    if (! outline.path.isEmpty())
        outline.path.closeSubPath();

    // The advance is scaled like the outline: 1000 font units on a 1000-unit height give 1.0.
    addGlyph (character, outline.path, (float) ft->glyph->metrics.horiAdvance * outline.scale);
    return true;
}
} // namespace vorlan
