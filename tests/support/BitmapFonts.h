#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qalder::test {

/// One glyph record of a binary BMFont file.
struct FontGlyph
{
    uint32_t id;
    uint16_t x, y, width, height;
    int16_t xoffset, yoffset, xadvance;
    uint8_t page;
};

/// One kerning pair: the amount between first and the second character after it.
struct FontKerning
{
    uint32_t first, second;
    int16_t amount;
};

/// Writers for binary BMFont (version 3) files, block by block, so that tests can also build
/// malformed files. Every block is its type byte, its u32 size and the bytes given.
std::string fntBlock(uint8_t type, const std::string& bytes);
/// The 15-byte common block contents: line height, base, scale 256 x 256, page count.
std::string fntCommon(uint16_t lineHeight, uint16_t base, uint16_t pages);
/// Page names NUL-terminated; they must all be of one length.
std::string fntPages(const std::vector<std::string>& names);
std::string fntChars(const std::vector<FontGlyph>& glyphs);
std::string fntKerning(const std::vector<FontKerning>& pairs);

/// The glyphs of sampleFont(): 'A' (width 10, advance 11), 'V' (width 10, advance 10) and
/// 'b' (width 4, advance 6, on page 1): the space advance is (10 + 10 + 4) / 3 = 8.
std::vector<FontGlyph> sampleGlyphs();
/// Kerning of sampleFont(): "AV" -2, "VA" -3.
std::vector<FontKerning> sampleKerning();
/// A whole font file: "BMF", version 3, info, common (line height 16, base 12, two pages),
/// pages "p0.tga" and "p1.tga", the sample glyphs and kerning.
std::string sampleFont();

} // namespace qalder::test
