// Images through the pool, as a game's texture request reads them: the bytes go to a file
// whose extension follows their signature (PNG, JPEG, else TGA, which has none).
#include "fuzz/support/FuzzSupport.h"
#include "resources/Image.h"
#include "resources/ResourcePool.h"
#include "resources/Texture.h"

#include <cstring>

using namespace qalder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* name = "input.tga";
    if (size >= 4 && std::memcmp(data, "\x89PNG", 4) == 0)
        name = "input.png";
    else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        name = "input.jpg";
    SharedPtr<Texture> texture = fuzz::fuzzPool().getTexture(fuzz::writeInput(name, data, size));
    if (!texture)
        return 0;
    // Every row the bitmap claims must be readable, as the upload to GL reads them.
    const Image& image = *texture->image;
    const uint8_t* bits = image.getBits();
    size_t bytes = size_t(image.getPitch()) * image.getHeight();
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < bytes; i += 7)
        sum = uint8_t(sum + bits[i]);
    return 0;
}
