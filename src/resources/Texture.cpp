/*
 * Texture teardown, pixel-size queries and power-of-two padding of the image. nextPowerOfTwo sets
 * every bit below the highest set bit of value - 1, then adds one. toPowerOfTwo uses it for each
 * side and returns the scale that maps the old image into the grown canvas.
 */
#include "resources/Texture.h"

namespace qalder {

Texture::~Texture()
{
    gpuObject.release();
    image.reset();
}

uint32_t nextPowerOfTwo(uint32_t value)
{
    // Subtracting first keeps an exact power: 64 becomes 63, then smears to 63, and 64 is
    // returned; 100 becomes 99, smears to 127, and 128 is returned. An input of 0 wraps to all
    // ones and returns 0.
    --value;
    value |= value >> 1;
    value |= value >> 2;
    value |= value >> 4;
    value |= value >> 8;
    value |= value >> 16;
    return value + 1;
}

Vector3 Texture::toPowerOfTwo()
{
    Image* picture = image.get();
    if (picture == nullptr || picture->bitmap == nullptr)
        return Vector3(1, 1, 1);
    uint32_t width = picture->getWidth();
    uint32_t height = picture->getHeight();
    uint32_t powerWidth = nextPowerOfTwo(width);
    uint32_t powerHeight = nextPowerOfTwo(height);
    // Both sides are already powers of two, so no growth is needed.
    if (powerWidth == width && powerHeight == height)
        return Vector3(1, 1, 1);
    // Growing a cached texture would show the fill to every other user of its id.
    if (destructionObserverCount() != 0 || powerWidth == 0 || powerHeight == 0)
        return Vector3(1, 1, 1);
    picture->enlargeCanvas(powerWidth, powerHeight);
    // For example, 300 x 200 grows to 512 x 256 and returns (0.5859375, 0.78125, 1).
    return Vector3(float(width) / float(powerWidth), float(height) / float(powerHeight), 1);
}

uint32_t Texture::getWidth() const
{
    Image* picture = image.get();
    return picture ? picture->getWidth() : 0;
}

uint32_t Texture::getHeight() const
{
    Image* picture = image.get();
    return picture ? picture->getHeight() : 0;
}

} // namespace qalder
