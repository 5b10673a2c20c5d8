#pragma once

#include "core/SharedPtr.h"
#include "math/Vector3.h"
#include "resources/GPUObject.h"
#include "resources/Image.h"
#include "resources/Resource.h"

namespace qalder {

/// An image and the parameters with which the renderer makes its GL texture. Kind 8.
class Texture : public Resource
{
public:
    /// textureType: 0 for textures the renderer binds with their material. Wrap modes: 0 repeat,
    /// 1 clamp, 2 clamp to edge. Takes the caller's image reference; dimension starts at 1.
    Texture(const String& textureName, const SharedPtr<Image>& picture, int textureType, int wrapModeS, int wrapModeT,
            int wrapModeR)
        : Resource(textureName, RK_TEXTURE),
          type(textureType),
          wrapS(wrapModeS),
          wrapT(wrapModeT),
          wrapR(wrapModeR),
          image(picture)
    {
    }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture() override;

    /// True while the GL texture exists and is alive.
    bool isReady() const { return gpuObject.isAlive(); }
    /// Grows the image's canvas to power-of-two sides and returns (old width / new width,
    /// old height / new height, 1); (1, 1, 1) when nothing had to grow or there is no image.
    /// A texture that a pool caches is shared with every later request, so it is left as it
    /// is and gives (1, 1, 1): it draws whole at its own size.
    Vector3 toPowerOfTwo();

    /// Pixel sides of the image; 0 without one.
    uint32_t getWidth() const;
    uint32_t getHeight() const;

    GPULink gpuObject;
    int type;
    /// 1 two-dimensional, 2 three-dimensional of depth 1.
    int dimension = 1;
    int wrapS;
    int wrapT;
    int wrapR;
    SharedPtr<Image> image;
};

/// The next power of two of value (value itself when it is one); 0 for 0 and above 2^31.
uint32_t nextPowerOfTwo(uint32_t value);

} // namespace qalder
