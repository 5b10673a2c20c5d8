#pragma once

#include "resources/ResourceLoader.h"

#include <cstdint>
#include <istream>

namespace qalder {

/// What an image file holds, as its decoder reports it.
struct ImageInfo
{
    uint32_t width = 0;
    uint32_t height = 0;
    /// Bits per pixel / 8, the remainder dropped.
    uint32_t bytesPerPixel = 0;
    uint16_t bitsPerPixel = 0;
};

/// Base of the loaders that turn image files into textures.
class ImageLoader : public ResourceLoader
{
public:
    using ResourceLoader::ResourceLoader;

    /// Decodes the stream and fills info; false when it does not decode. Keeps no bitmap.
    virtual bool getImageInfo(std::istream& stream, ImageInfo& info) = 0;
};

} // namespace qalder
