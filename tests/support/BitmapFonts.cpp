#include "tests/support/BitmapFonts.h"

#include <cstring>

namespace qalder::test {

namespace {

template <class T> void put(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

} // namespace

std::string fntBlock(uint8_t type, const std::string& bytes)
{
    std::string out(1, char(type));
    put(out, uint32_t(bytes.size()));
    return out + bytes;
}

std::string fntCommon(uint16_t lineHeight, uint16_t base, uint16_t pages)
{
    std::string out;
    put(out, lineHeight);
    put(out, base);
    put(out, uint16_t(256));
    put(out, uint16_t(256));
    put(out, pages);
    out.append(std::string("\0\0\4\4\4", 5));
    return out;
}

std::string fntPages(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += name + '\0';
    return out;
}

std::string fntChars(const std::vector<FontGlyph>& glyphs)
{
    std::string out;
    for (const FontGlyph& g : glyphs) {
        put(out, g.id);
        put(out, g.x);
        put(out, g.y);
        put(out, g.width);
        put(out, g.height);
        put(out, g.xoffset);
        put(out, g.yoffset);
        put(out, g.xadvance);
        put(out, g.page);
        put(out, uint8_t(15));
    }
    return out;
}

std::string fntKerning(const std::vector<FontKerning>& pairs)
{
    std::string out;
    for (const FontKerning& k : pairs) {
        put(out, k.first);
        put(out, k.second);
        put(out, k.amount);
    }
    return out;
}

std::vector<FontGlyph> sampleGlyphs()
{
    return {
        {'A', 0, 0, 10, 12, 1, 2, 11, 0},
        {'V', 10, 0, 10, 12, 0, 2, 10, 0},
        {'b', 0, 0, 4, 12, -1, 3, 6, 1},
    };
}

std::vector<FontKerning> sampleKerning()
{
    return {{'A', 'V', -2}, {'V', 'A', -3}};
}

std::string sampleFont()
{
    return std::string("BMF\3", 4) + fntBlock(1, std::string(20, 'i')) + fntBlock(2, fntCommon(16, 12, 2)) +
           fntBlock(3, fntPages({"p0.tga", "p1.tga"})) + fntBlock(4, fntChars(sampleGlyphs())) +
           fntBlock(5, fntKerning(sampleKerning()));
}

} // namespace qalder::test
