/*
 * Checks GLTexture against a live context. It covers whether images of 8, 16, 24 and 32 bits per
 * pixel sample back their bytes in the expected channels, whether 2D textures carry mipmap levels,
 * and whether dimension 2 gives a 3D texture one deep. It also covers how wrap modes map to core
 * ones and how unknown wrap modes and unusable images are logged. makeImage fills a FreeImage
 * bitmap with a byte pattern derived from each byte's position. The sampling test draws a
 * screen-sized program with the fixture's drawScreen and compares every read byte with that
 * pattern.
 */
#include "render/gl/GLTexture.h"
#include "render/gl/GLShaderSet.h"
#include "resources/Image.h"
#include "resources/Texture.h"
#include "tests/render/GLFixture.h"
#include "tests/support/LogCapture.h"

#include <FreeImage.h>
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>

using namespace qalder;
using namespace qalder::test;

namespace {

// texelFetch at the fragment's own pixel makes each output pixel the texel at the same
// coordinates, with no filtering.
const char* const sampleShader = R"(#version 420 core
uniform sampler2D image;
out vec4 colour;
void main()
{
    colour = texelFetch(image, ivec2(gl_FragCoord.xy), 0);
}
)";

/// An image whose bytes at (x, y) are channel c: 40 * x + 20 * y + 7 * c + 1.
SharedPtr<Image> makeImage(int width, int height, int bitsPerPixel)
{
    SharedPtr<Image> image = Image::create();
    image->bitmap = FreeImage_Allocate(width, height, bitsPerPixel);
    // Whole bytes per pixel. For a 4-bit image this is 0, so the loop writes no bytes.
    const int bytes = bitsPerPixel / 8;
    for (int y = 0; y < height; ++y) {
        // Writes through each scan line's pointer, so FreeImage's row padding is never written.
        // For example, byte 1 of pixel (2, 1) gets 80 + 20 + 7 + 1 = 108.
        BYTE* row = FreeImage_GetScanLine(image->bitmap, y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bytes; ++c)
                row[x * bytes + c] = BYTE(40 * x + 20 * y + 7 * c + 1);
    }
    return image;
}

class GLTextureDisplay : public GLFixture
{};

TEST_F(GLTextureDisplay, EveryPixelDepthSamplesBackItsTexels)
{
    // FreeImage keeps BGR(A); one channel is luminance, two are luminance and alpha. Three
    // pixels wide, so every depth but 32 bits has padded rows.
    struct Case
    {
        const char* name;
        int bitsPerPixel;
        /// Source byte of red, green, blue, alpha; -1 for 255.
        std::array<int, 4> from;
    };
    const Case cases[] = {
        {"luminance", 8, {0, 0, 0, -1}},
        {"luminance-alpha", 16, {0, 0, 0, 1}},
        {"BGR", 24, {2, 1, 0, -1}},
        {"BGRA", 32, {2, 1, 0, 3}},
    };
    SharedPtr<Material> sampler = material(shaderSet(screenVertexShader, sampleShader));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 3;
        const int height = 2;
        // The last three arguments are the wrap modes per axis, and mode 2 maps to clamp-to-edge.
        SharedPtr<Texture> texture(new Texture("t", makeImage(width, height, c.bitsPerPixel), 0, 2, 2, 2));
        // Drops the previous case's texture, so the material samples only this one.
        sampler->textures.clear();
        sampler->textures.add({Transform(), texture});
        cache.material(*sampler, &dispatcher);
        ASSERT_TRUE(sampler->isReady());

        auto* program = static_cast<GLShaderSet*>(sampler->shaderSet->gpuObject.lock().get());
        auto* glTexture = static_cast<GLTexture*>(texture->gpuObject.lock().get());
        const std::vector<uint8_t> pixels = drawScreen(program->program, width, height, glTexture->name);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int channel = 0; channel < 4; ++channel) {
                    const int source = c.from[size_t(channel)];
                    // For example, red of BGR at (1, 0) comes from byte 2: 40 + 0 + 14 + 1 = 55.
                    const int expected = source < 0 ? 255 : 40 * x + 20 * y + 7 * source + 1;
                    // The pixels are read as four bytes per pixel, row after row, width pixels to
                    // a row.
                    EXPECT_EQ(pixels[size_t((y * width + x) * 4 + channel)], expected)
                        << "x " << x << " y " << y << " channel " << channel;
                }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLTextureDisplay, TwoDimensionalTexturesCarryTheirMipmapLevels)
{
    SharedPtr<Texture> texture(new Texture("t", makeImage(8, 4, 32), 0, 2, 2, 2));
    // The constructor is expected to turn dimension 0 into 1.
    texture->dimension = 0;
    GLTexture glTexture(*texture);
    EXPECT_EQ(texture->dimension, 1);
    EXPECT_EQ(glTexture.target, unsigned(GL_TEXTURE_2D));
    GLint width = 0;
    // An 8 by 4 image halves its width at each level (8, 4, 2, 1), so level 1 is 4 wide and level
    // 3 is 1 wide.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 4);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLTextureDisplay, DimensionTwoIsAVolumeOfDepthOne)
{
    SharedPtr<Texture> texture(new Texture("t", makeImage(4, 2, 24), 0, 0, 0, 0));
    texture->dimension = 2;
    GLTexture glTexture(*texture);
    EXPECT_EQ(glTexture.target, unsigned(GL_TEXTURE_3D));
    GLint depth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &depth);
    // The single image becomes one slice of the volume.
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLTextureDisplay, WrapModesMapToCoreOnes)
{
    struct Case
    {
        const char* name;
        int wrap;
        GLint expected;
    };
    // A core context has no GL_CLAMP: it is clamped to the edge.
    const Case cases[] = {{"repeat", 0, GL_REPEAT}, {"clamp", 1, GL_CLAMP_TO_EDGE}, {"edge", 2, GL_CLAMP_TO_EDGE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        SharedPtr<Texture> texture(new Texture("t", makeImage(2, 2, 24), 0, c.wrap, c.wrap, c.wrap));
        GLTexture glTexture(*texture);
        for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) {
            GLint mode = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, axis, &mode);
            EXPECT_EQ(mode, c.expected);
        }
        // A known mode logs nothing.
        EXPECT_EQ(log.text(), "");
    }
}

TEST_F(GLTextureDisplay, UnknownWrapModeIsLoggedAsAGLError)
{
    LogCapture log;
    // Wrap mode 3 is given on the first axis only, and the other two axes use mode 2.
    SharedPtr<Texture> texture(new Texture("t", makeImage(2, 2, 24), 0, 3, 2, 2));
    GLTexture glTexture(*texture);
    EXPECT_NE(log.text().find("ERROR - OpenGL: Invalid enum found"), std::string::npos) << log.text();
    // The invalid enum is reported through the log, and no error is left on the GL error flag
    // afterwards.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLTextureDisplay, UnusableImagesWarnAndStayEmpty)
{
    struct Case
    {
        const char* name;
        int dimension;
        SharedPtr<Image> image;
        const char* warning;
    };
    const Case cases[] = {
        {"dimension 3", 3, makeImage(2, 2, 24), "GLTexture: Unsupported texture dimension"},
        {"no bitmap", 1, Image::create(), "GLTexture: Unsupported image format: t"},
        {"4 bits", 1, makeImage(2, 2, 4), "GLTexture: Unsupported image format: t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        SharedPtr<Texture> texture(new Texture("t", c.image, 0, 2, 2, 2));
        texture->dimension = c.dimension;
        {
            GLTexture glTexture(*texture);
            // A GL texture name is still made when the image cannot be used.
            EXPECT_NE(glTexture.name, 0u);
        }
        // Each case must log its own warning line, which ends with the texture's name for the
        // format cases.
        EXPECT_NE(log.text().find(warningLine(c.warning)), std::string::npos) << log.text();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

} // namespace
