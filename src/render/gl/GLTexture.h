#pragma once

#include "render/gl/GLCache.h"

namespace qalder {

class Texture;

/// The pixel layout a GL texture is made with: internal format, pixel format of the data, and
/// the swizzle that makes one- and two-channel images read as luminance (and alpha).
struct GLPixelFormat
{
    unsigned internalFormat = 0;
    unsigned pixelFormat = 0;
    /// Red, green, blue, alpha sources; all 0 to leave the default swizzle.
    int swizzle[4] = {0, 0, 0, 0};
};

/// A texture's image uploaded once, with its mipmap levels. A core context has no luminance
/// formats: 8-bit images become GL_RED and 16-bit ones GL_RG, swizzled to read (L, L, L, 1)
/// and (L, L, L, A). Context thread only; the texture stays bound on the current unit.
class GLTexture : public CachedGPUObject
{
public:
    /// Dimension 0 is taken as 1 (and stored back); any other than 1 or 2 warns "GLTexture:
    /// Unsupported texture dimension" and leaves the texture without an image, as does an image
    /// without a bitmap or of another depth than 8, 16, 24 or 32 bits ("GLTexture: Unsupported
    /// image format").
    explicit GLTexture(Texture& texture);
    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;
    ~GLTexture() override;

    unsigned name = 0;
    /// GL_TEXTURE_2D or GL_TEXTURE_3D.
    unsigned target = 0;
};

/// The layout for an image of that many bits per pixel; internal format 0 for other depths.
GLPixelFormat glPixelFormat(unsigned bitsPerPixel);
/// A texture's wrap mode as GL's: 0 repeat, 1 and 2 clamp to edge (a core context has no
/// GL_CLAMP), anything else 0, which GL refuses with an error.
int glWrapMode(int wrap);

} // namespace qalder
