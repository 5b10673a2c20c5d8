#include "tests/support/TinyImages.h"

namespace qalder::test {

std::string tinyTga()
{
    // Header: image type 2 (uncompressed true colour), width and height 2, 24 bits a pixel.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    return tga + std::string(12, '\x40');
}

} // namespace qalder::test
