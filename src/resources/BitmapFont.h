#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/SharedPtr.h"
#include "resources/Resource.h"
#include "resources/Texture.h"

#include <cstdint>

namespace qalder {

/// One glyph: the chars record of a binary BMFont file (version 3).
struct BMFChar
{
    uint32_t id = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int16_t xoffset = 0;
    int16_t yoffset = 0;
    int16_t xadvance = 0;
    uint8_t page = 0;
    uint8_t chnl = 0;
};

/// A bitmap font's glyphs, kerning pairs and page textures, filled by the font loader and
/// read by the GUI's text layout. Kind 1.
class BitmapFont : public Resource
{
public:
    explicit BitmapFont(const String& fontName) : Resource(fontName, RK_BITMAP_FONT) {}
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;
    ~BitmapFont() override;

    /// Pen advance of a blank and of any character the font lacks.
    uint32_t spaceAdvance = 0;
    uint32_t tabWidth = 0;
    /// The file's raw common block (line height first, 16-bit); longer blocks are cut.
    uint8_t common[16] = {};
    Array<SharedPtr<Texture>> pages;
    Map<uint32_t, BMFChar> chars;
    /// Keyed by the second character, then the first: the horizontal adjustment between them.
    Map<uint32_t, Map<uint32_t, int>> kerning;
};

} // namespace qalder
