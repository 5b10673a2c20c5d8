// Rasterises the printable ASCII characters of an outline font through FreeType into one page
// image and a binary BMFont (version 3) file beside it, with the font's kerning pairs. The
// block writers are the tests' font generator. Run by tools/make-demo-font.
#include "tests/support/BitmapFonts.h"

#include <FreeImage.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace qalder::test;

namespace {

// The single page image is PageSide texels square, and every glyph must fit on it.
constexpr int PageSide = 256;
// Codes 32 to 126, the 95 printable ASCII characters.
constexpr uint32_t FirstChar = 32;
constexpr uint32_t LastChar = 126;

// Copies the value's bytes in the machine's own order.
template <class T> void put(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

/// The info block: size, smooth, no padding, one texel of spacing, the face's name.
std::string infoBlock(int16_t size, const std::string& name)
{
    std::string out;
    put(out, size);
    put(out, uint8_t(1));
    put(out, uint8_t(0));
    put(out, uint16_t(100));
    put(out, uint8_t(1));
    for (int i = 0; i < 4; ++i)
        put(out, uint8_t(0));
    put(out, uint8_t(1));
    put(out, uint8_t(1));
    put(out, uint8_t(0));
    return out + name + '\0';
}

bool fail(const char* what)
{
    std::fprintf(stderr, "MakeBitmapFont: %s\n", what);
    return false;
}

bool make(const char* fontPath, int pixels, const std::string& outBase)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontPath, 0, &face) != 0)
        return fail("cannot open the font");
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    // FreeType metrics are 26.6 fixed point; shifting by 6 gives whole pixels, so 1536 becomes 24.
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int lineHeight = int(face->size->metrics.height >> 6);

    // White texels whose alpha is the glyph's coverage, packed in rows left to right.
    FIBITMAP* page = FreeImage_Allocate(PageSide, PageSide, 32);
    std::vector<FontGlyph> glyphs;
    // Pens start at 1 and each glyph and each row is followed by one texel, leaving a gap of at
    // least one texel around every glyph.
    int penX = 1, penY = 1, rowHeight = 0;
    for (uint32_t code = FirstChar; code <= LastChar; ++code) {
        // Characters FreeType cannot render are skipped, so the file may list fewer than 95.
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0)
            continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int w = int(bitmap.width), h = int(bitmap.rows);
        // Wraps to a new row when the glyph and its gap pass the edge: at penX 250, a 6-wide glyph
        // needs 257 > 256.
        if (penX + w + 1 > PageSide) {
            penX = 1;
            penY += rowHeight + 1;
            rowHeight = 0;
        }
        if (penY + h + 1 > PageSide)
            return fail("the characters do not fit on one page");
        for (int y = 0; y < h; ++y) {
            // FreeImage keeps the bottom row first; glyph records count rows from the top.
            BYTE* row = FreeImage_GetScanLine(page, PageSide - 1 - (penY + y));
            for (int x = 0; x < w; ++x) {
                BYTE* texel = row + (penX + x) * 4;
                texel[FI_RGBA_RED] = texel[FI_RGBA_GREEN] = texel[FI_RGBA_BLUE] = 255;
                // Source rows advance by pitch, which can exceed the width.
                texel[FI_RGBA_ALPHA] = bitmap.buffer[y * bitmap.pitch + x];
            }
        }
        // The y offset is the distance from the line's top to the glyph's top: ascender 20 and
        // bitmap_top 15 give 5.
        glyphs.push_back({code, uint16_t(penX), uint16_t(penY), uint16_t(w), uint16_t(h),
                          int16_t(face->glyph->bitmap_left), int16_t(ascender - face->glyph->bitmap_top),
                          int16_t(face->glyph->advance.x >> 6), 0});
        penX += w + 1;
        rowHeight = h > rowHeight ? h : rowHeight;
    }

    std::vector<FontKerning> kerning;
    // Tries all 95 × 95 pairs and keeps those whose amount is nonzero after the shift to whole
    // pixels.
    if (FT_HAS_KERNING(face)) {
        for (uint32_t first = FirstChar; first <= LastChar; ++first) {
            for (uint32_t second = FirstChar; second <= LastChar; ++second) {
                FT_Vector amount{};
                FT_Get_Kerning(face, FT_Get_Char_Index(face, first), FT_Get_Char_Index(face, second),
                               FT_KERNING_DEFAULT, &amount);
                if ((amount.x >> 6) != 0)
                    kerning.push_back({first, second, int16_t(amount.x >> 6)});
            }
        }
    }

    // "out/demo" gives the name "demo", the page "demo_0.png" and the folder "out/"; without a
    // slash, npos + 1 wraps to 0 and the whole path is the name.
    const std::string name = outBase.substr(outBase.find_last_of('/') + 1);
    const std::string pageName = name + "_0.png";
    const std::string folder = outBase.substr(0, outBase.size() - name.size());
    if (!FreeImage_Save(FIF_PNG, page, (folder + pageName).c_str()))
        return fail("cannot write the page image");
    FreeImage_Unload(page);

    // The explicit length keeps exactly the magic and its version byte. Blocks follow in id order,
    // and the kerning block is added only when some pair was found.
    std::string file = std::string("BMF\3", 4) + fntBlock(1, infoBlock(int16_t(pixels), face->family_name)) +
                       fntBlock(2, fntCommon(uint16_t(lineHeight), uint16_t(ascender), 1)) +
                       fntBlock(3, fntPages({pageName})) + fntBlock(4, fntChars(glyphs));
    if (!kerning.empty())
        file += fntBlock(5, fntKerning(kerning));
    std::ofstream(outBase + ".fnt", std::ios::binary) << file;
    std::printf("%s.fnt: %zu characters, %zu kerning pairs, line height %d\n", outBase.c_str(), glyphs.size(),
                kerning.size(), lineHeight);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 is a usage error, and 1 is a failed conversion.
    if (argc != 4) {
        std::fprintf(stderr, "usage: MakeBitmapFont FONT.ttf PIXELS OUT/NAME (writes NAME.fnt and NAME_0.png)\n");
        return 2;
    }
    return make(argv[1], std::atoi(argv[2]), argv[3]) ? 0 : 1;
}
