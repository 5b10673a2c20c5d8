/*
 * Empties a bitmap font's kerning, glyph and page-texture tables when it is destroyed.
 */
#include "resources/BitmapFont.h"

namespace qalder {

BitmapFont::~BitmapFont()
{
    kerning.clear();
    chars.clear();
    pages.clear();
}

} // namespace qalder
