/*
 * Decodes images of one fixed FreeImage format, either into a pool-registered Texture or only to
 * report size and depth.
 */
#include "loaders/image/FreeImageLoader.h"

#include "resources/Image.h"
#include "resources/ResourcePool.h"
#include "resources/Texture.h"

namespace qalder {

SharedPtr<Resource> FreeImageLoader::Load(std::istream& stream, const String& id)
{
    SharedPtr<Image> image = Image::create();
    if (!image->load(stream, format, id))
        return SharedPtr<Resource>();
    SharedPtr<Texture> texture(new Texture(id, image, 0, 2, 2, 2));
    if (pool)
        pool->registerResource(texture.get());
    return texture;
}

bool FreeImageLoader::getImageInfo(std::istream& stream, ImageInfo& info)
{
    SharedPtr<Image> image = Image::create();
    if (!image->load(stream, format))
        return false;
    info.width = image->getWidth();
    info.height = image->getHeight();
    info.bitsPerPixel = uint16_t(image->getBitsPerPixel());
    // Whole bytes only: 24 bits give 3, while a 1-bit image gives 0.
    info.bytesPerPixel = info.bitsPerPixel / 8;
    return true;
}

} // namespace qalder
