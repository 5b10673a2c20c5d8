/*
 * Uploads a texture resource's image into a GL texture. glPixelFormat picks the internal and
 * source formats from the image's bits per pixel, and glWrapMode converts the texture's wrap
 * settings. The constructor generates the name first, so the destructor deletes it even when an
 * unsupported dimension or image format stops the upload early. Otherwise it uploads level 0,
 * builds mipmaps for 2D, and sets swizzle, wrap modes and linear filtering.
 */
#include "render/gl/GLTexture.h"

#include "core/Log.h"
#include "render/gl/GLErrors.h"
#include "resources/Image.h"
#include "resources/Texture.h"

#include <GL/glew.h>

namespace qalder {

GLPixelFormat glPixelFormat(unsigned bitsPerPixel)
{
    GLPixelFormat format;
    switch (bitsPerPixel) {
    case 8: format = {GL_RED, GL_RED, {GL_RED, GL_RED, GL_RED, GL_ONE}}; break;
    case 16: format = {GL_RG, GL_RG, {GL_RED, GL_RED, GL_RED, GL_GREEN}}; break;
    // FreeImage keeps its pixels as BGR(A).
    case 24: format = {GL_RGB, GL_BGR, {0, 0, 0, 0}}; break;
    case 32: format = {GL_RGBA, GL_BGRA, {0, 0, 0, 0}}; break;
    // Other depths leave internalFormat 0, which the constructor rejects.
    default: break;
    }
    return format;
}

int glWrapMode(int wrap)
{
    switch (wrap) {
    case 0: return GL_REPEAT;
    case 1:
    case 2: return GL_CLAMP_TO_EDGE;
    default: return 0;
    }
}

GLTexture::GLTexture(Texture& texture) : target(GL_TEXTURE_2D)
{
    if (texture.dimension == 0)
        texture.dimension = 1;
    checkGLErrors();
    Q_GL(glGenTextures(1, &name));

    // The name already exists, so an early return still leaves a texture for the destructor to
    // delete.
    if (texture.dimension != 1 && texture.dimension != 2) {
        Logger::warning("GLTexture: Unsupported texture dimension");
        return;
    }
    // Dimension 2 becomes a 3D texture one slice deep.
    target = texture.dimension == 1 ? GL_TEXTURE_2D : GL_TEXTURE_3D;
    Q_GL(glBindTexture(target, name));

    const Image* image = texture.image.get();
    const GLPixelFormat format = glPixelFormat(image ? image->getBitsPerPixel() : 0);
    // A null image gives 0 bits per pixel and so internal format 0; the short-circuit then keeps
    // image from being dereferenced.
    if (format.internalFormat == 0 || image->getBits() == nullptr) {
        Logger::warning(String("GLTexture: Unsupported image format: ", texture.getName()));
        return;
    }
    const GLsizei width = GLsizei(image->getWidth());
    const GLsizei height = GLsizei(image->getHeight());
    // FreeImage pads every row to 4 bytes, bottom row first: GL's default layout.
    Q_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 4));
    // Row length 0 means rows are as wide as the image. Both unpack settings are set here so
    // unpack state left by other uploads cannot change this read.
    Q_GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
    if (target == GL_TEXTURE_2D) {
        Q_GL(glTexImage2D(GL_TEXTURE_2D, 0, GLint(format.internalFormat), width, height, 0, format.pixelFormat,
                          GL_UNSIGNED_BYTE, image->getBits()));
        // Only the 2D target gets mipmaps.
        Q_GL(glGenerateMipmap(GL_TEXTURE_2D));
    } else {
        Q_GL(glTexImage3D(GL_TEXTURE_3D, 0, GLint(format.internalFormat), width, height, 1, 0, format.pixelFormat,
                          GL_UNSIGNED_BYTE, image->getBits()));
    }
    // Only the 8- and 16-bit formats set a swizzle; a first entry of 0 keeps GL's default.
    if (format.swizzle[0] != 0)
        Q_GL(glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle));
    checkGLErrors();

    Q_GL(glTexParameteri(target, GL_TEXTURE_WRAP_S, glWrapMode(texture.wrapS)));
    Q_GL(glTexParameteri(target, GL_TEXTURE_WRAP_T, glWrapMode(texture.wrapT)));
    Q_GL(glTexParameteri(target, GL_TEXTURE_WRAP_R, glWrapMode(texture.wrapR)));
    checkGLErrors();
    // Linear without mipmaps: the levels are built but not sampled.
    Q_GL(glTexParameterf(target, GL_TEXTURE_MIN_FILTER, float(GL_LINEAR)));
    Q_GL(glTexParameterf(target, GL_TEXTURE_MAG_FILTER, float(GL_LINEAR)));
    checkGLErrors();
}

GLTexture::~GLTexture()
{
    Q_GL(glDeleteTextures(1, &name));
}

} // namespace qalder
