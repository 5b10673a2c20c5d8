#include "loaders/image/FreeImageLoader.h"
#include "core/SharedPtr.h"
#include "loaders/ResourceLoaders.h"
#include "resources/ResourcePool.h"
#include "resources/Texture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace qalder;
using qalder::test::LogCapture;
using qalder::test::TempDir;

namespace {

/// The bytes of an image FreeImage encodes: width x height at bpp, pixel (x, y) = x, y, 9[, 200].
std::string encode(FREE_IMAGE_FORMAT format, int width, int height, int bpp)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, bpp);
    int bytes = bpp / 8;
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < width; ++x) {
            row[x * bytes] = BYTE(x);
            row[x * bytes + 1] = BYTE(y);
            row[x * bytes + 2] = 9;
            if (bytes == 4)
                row[x * bytes + 3] = 200;
        }
    }
    FIMEMORY* memory = FreeImage_OpenMemory();
    EXPECT_TRUE(FreeImage_SaveToMemory(format, bitmap, memory, 0));
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    std::string result(reinterpret_cast<char*>(data), size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return result;
}

/// An uncompressed 24-bit TGA written by hand, bottom row first.
std::string handTga(uint16_t width, uint16_t height, bool withPixels = true)
{
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = char(width & 0xFF);
    tga[13] = char(width >> 8);
    tga[14] = char(height & 0xFF);
    tga[15] = char(height >> 8);
    tga[16] = 24;
    if (withPixels) {
        for (int i = 0; i < width * height; ++i)
            tga += std::string{char(i), char(i >> 8), 9};
    }
    return tga;
}

class FreeImageLoaderTest : public testing::Test
{
protected:
    FreeImageLoaderTest() { registerResourceLoaders(pool); }
    String write(const std::string& name, const std::string& bytes)
    {
        return String(dir.write(name, bytes).string().c_str());
    }

    TempDir dir;
    SharedPtr<ResourcePool> heldPool{new ResourcePool()};
    ResourcePool& pool = *heldPool;
};

TEST_F(FreeImageLoaderTest, ReadsSizesAndFormatsOfEveryExtension)
{
    struct Case
    {
        const char* name;
        std::string file;
        std::string bytes;
        uint32_t width, height, bpp;
    };
    const Case cases[] = {
        {"png with alpha, not a power of two", "a.png", encode(FIF_PNG, 100, 64, 32), 100, 64, 32},
        {"jpeg", "b.jpg", encode(FIF_JPEG, 16, 8, 24), 16, 8, 24},
        {"jpeg long extension", "c.JPEG", encode(FIF_JPEG, 8, 8, 24), 8, 8, 24},
        {"tga by FreeImage", "d.tga", encode(FIF_TARGA, 5, 3, 32), 5, 3, 32},
        {"tga by hand", "e.tga", handTga(3, 2), 3, 2, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Texture> texture = pool.getTexture(write(c.file, c.bytes));
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getWidth(), c.width);
        EXPECT_EQ(texture->getHeight(), c.height);
        EXPECT_EQ(texture->image->getBitsPerPixel(), c.bpp);
        EXPECT_EQ(texture->type, 0);
        EXPECT_EQ(texture->wrapS, 2);
        EXPECT_EQ(texture->wrapR, 2);
        EXPECT_EQ(texture->dimension, 1);
    }
}

TEST_F(FreeImageLoaderTest, PixelsArriveBottomRowFirstInBlueGreenRedOrder)
{
    SharedPtr<Texture> texture = pool.getTexture(write("p.png", encode(FIF_PNG, 4, 3, 32)));
    ASSERT_TRUE(texture);
    const uint8_t* pixel = texture->image->getBits() + 2 * texture->image->getPitch() + 3 * 4;
    EXPECT_EQ(pixel[FI_RGBA_BLUE], 3);
    EXPECT_EQ(pixel[FI_RGBA_GREEN], 2);
    EXPECT_EQ(pixel[FI_RGBA_RED], 9);
    EXPECT_EQ(pixel[FI_RGBA_ALPHA], 200);
    EXPECT_EQ(texture->image->getGLFormat(), 0x80E1u);
}

TEST_F(FreeImageLoaderTest, TwoRequestsShareOneTextureUntilItIsDropped)
{
    String id = write("s.tga", handTga(2, 2));
    SharedPtr<Texture> first = pool.getTexture(id);
    ASSERT_TRUE(first);
    EXPECT_EQ(pool.getTexture(id).get(), first.get());
    first.reset();
    EXPECT_FALSE(pool.hasResource(id));
}

TEST_F(FreeImageLoaderTest, FormatIsFixedByTheExtension)
{
    EXPECT_FALSE(pool.getTexture(write("png.jpg", encode(FIF_PNG, 4, 4, 24))));
}

TEST_F(FreeImageLoaderTest, ImageInfoReportsTheDepth)
{
    FreeImageLoader loader(nullptr, FIF_PNG);
    std::ifstream stream(dir.write("i.png", encode(FIF_PNG, 7, 5, 32)), std::ios::binary);
    ImageInfo info;
    ASSERT_TRUE(loader.getImageInfo(stream, info));
    EXPECT_EQ(info.width, 7u);
    EXPECT_EQ(info.height, 5u);
    EXPECT_EQ(info.bytesPerPixel, 4u);
    EXPECT_EQ(info.bitsPerPixel, 32u);
}

TEST_F(FreeImageLoaderTest, TruncatedAndCorruptImagesLoadNothing)
{
    std::string png = encode(FIF_PNG, 16, 16, 32);
    std::string jpeg = encode(FIF_JPEG, 16, 16, 24);
    std::string tga = handTga(16, 16);
    std::string corruptPng = png;
    for (size_t i = 40; i < corruptPng.size(); i += 7)
        corruptPng[i] = char(corruptPng[i] ^ 0x5A);
    struct Case
    {
        const char* name;
        const char* file;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty png", "a.png", ""},
        {"png signature only", "b.png", png.substr(0, 8)},
        {"png cut in its header", "c.png", png.substr(0, 20)},
        {"png cut in its data", "d.png", png.substr(0, png.size() / 2)},
        {"png with damaged chunks", "e.png", corruptPng},
        {"empty jpeg", "f.jpg", ""},
        {"jpeg cut in its header", "g.jpg", jpeg.substr(0, 30)},
        {"tga cut in its header", "h.tga", tga.substr(0, 10)},
        {"tga without pixels", "i.tga", handTga(16, 16, false)},
        {"tga cut in its pixels", "l.tga", tga.substr(0, 18 + 300)},
        {"tga claiming 65535 x 65535", "j.tga", handTga(65535, 65535, false) + std::string(64, 'x')},
        {"text named png", "k.png", "not an image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(pool.getTexture(write(c.file, c.bytes)));
    }
    // The pool still serves a good image.
    EXPECT_TRUE(pool.getTexture(write("good.png", png)));
}

} // namespace
