/*
 * Tests image loading through a ResourcePool with the standard loaders registered, using files
 * written to a temporary directory. Inputs come from FreeImage's own encoder, a hand-built
 * uncompressed TGA and hand-built run-length TGA headers. The cases then cut, corrupt or patch
 * those inputs to claim huge sizes. The checks cover size and depth per extension, pixel byte
 * order, sharing one texture between requests, loading nothing on damaged data, and the exact
 * warning logged when a hostile file is refused.
 */
#include "loaders/image/FreeImageLoader.h"
#include "core/SharedPtr.h"
#include "loaders/ResourceLoaders.h"
#include "resources/ResourcePool.h"
#include "resources/Texture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipWriter.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace qalder;
using qalder::test::LogCapture;
using qalder::test::TempDir;
using qalder::test::warningLine;

namespace {

/// The bytes of an image FreeImage encodes: width x height at bpp, pixel (x, y) = x, y, 9[, 200].
std::string encode(FREE_IMAGE_FORMAT format, int width, int height, int bpp)
{
    // The byte offsets assume 3 or 4 bytes per pixel, so only 24 and 32 bpp fill every byte they
    // write.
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
    // EXPECT rather than ASSERT, because gtest's ASSERT needs a function that returns void.
    EXPECT_TRUE(FreeImage_SaveToMemory(format, bitmap, memory, 0));
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    // FreeImage_AcquireMemory gives a view of a buffer owned by the memory stream, so the bytes
    // are copied before the stream is closed.
    std::string result(reinterpret_cast<char*>(data), size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return result;
}

/// An uncompressed 24-bit TGA written by hand, bottom row first.
std::string handTga(uint16_t width, uint16_t height, bool withPixels = true)
{
    // An 18-byte header: byte 2 is image type 2 (uncompressed true colour), bytes 12 to 15 hold
    // width and height little-endian, and byte 16 the bit depth. A width of 300, for example, is
    // stored as 0x2C, 0x01.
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

// Most significant byte first, the order PNG uses for chunk lengths and CRCs. For example, 16384
// becomes 00 00 40 00.
std::string bigEndian(uint32_t value)
{
    return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

/// A run-length TGA header (image type 9 + base), no colour map.
std::string rleTgaHeader(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t idLength = 0)
{
    // Starts from the uncompressed header with no pixels, then overrides the ID length, image type
    // and depth.
    std::string tga = handTga(width, height, false);
    tga[0] = char(idLength);
    tga[2] = char(type);
    tga[16] = char(depth);
    return tga;
}

// heldPool is declared before the pool reference, so it exists when the reference binds. The
// constructor body registers loaders after both are initialised.
class FreeImageLoaderTest : public testing::Test
{
protected:
    FreeImageLoaderTest() { registerResourceLoaders(pool); }
    // Returns the file's full path, which is also the id the pool keys textures by.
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
    // Row 2 from the bottom, column 3, at 4 bytes a pixel. encode wrote 3, 2, 9, 200 there, and
    // FI_RGBA_* name those bytes blue, green, red, alpha.
    const uint8_t* pixel = texture->image->getBits() + 2 * texture->image->getPitch() + 3 * 4;
    EXPECT_EQ(pixel[FI_RGBA_BLUE], 3);
    EXPECT_EQ(pixel[FI_RGBA_GREEN], 2);
    EXPECT_EQ(pixel[FI_RGBA_RED], 9);
    EXPECT_EQ(pixel[FI_RGBA_ALPHA], 200);
    EXPECT_EQ(texture->image->getBitsPerPixel(), 32u);
}

TEST_F(FreeImageLoaderTest, TwoRequestsShareOneTextureUntilItIsDropped)
{
    String id = write("s.tga", handTga(2, 2));
    SharedPtr<Texture> first = pool.getTexture(id);
    ASSERT_TRUE(first);
    // While a reference is held, a second request returns the same object. Once the last reference
    // drops, the pool no longer lists the id.
    EXPECT_EQ(pool.getTexture(id).get(), first.get());
    first.reset();
    EXPECT_FALSE(pool.hasResource(id));
}

TEST_F(FreeImageLoaderTest, FormatIsFixedByTheExtension)
{
    // PNG bytes named .jpg load nothing, because the decoder is chosen by the extension, not by
    // the contents.
    EXPECT_FALSE(pool.getTexture(write("png.jpg", encode(FIF_PNG, 4, 4, 24))));
}

TEST_F(FreeImageLoaderTest, ImageInfoReportsTheDepth)
{
    // Uses a loader with a null pool and a fixed PNG format, reading the stream directly.
    FreeImageLoader loader(nullptr, FIF_PNG);
    std::ifstream stream(dir.write("i.png", encode(FIF_PNG, 7, 5, 32)), std::ios::binary);
    ImageInfo imageInfo;
    ASSERT_TRUE(loader.getImageInfo(stream, imageInfo));
    EXPECT_EQ(imageInfo.width, 7u);
    EXPECT_EQ(imageInfo.height, 5u);
    EXPECT_EQ(imageInfo.bytesPerPixel, 4u);
    EXPECT_EQ(imageInfo.bitsPerPixel, 32u);
}

TEST_F(FreeImageLoaderTest, TruncatedAndCorruptImagesLoadNothing)
{
    std::string png = encode(FIF_PNG, 16, 16, 32);
    std::string jpeg = encode(FIF_JPEG, 16, 16, 24);
    std::string tga = handTga(16, 16);
    std::string corruptPng = png;
    // The damage starts at byte 40, past the signature and IHDR (8 + 25 = 33 bytes), so the header
    // parses and later chunks fail.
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
    // Every damaged file must yield no texture; the last request shows the pool still works after
    // those failures.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(pool.getTexture(write(c.file, c.bytes)));
    }
    // The pool still serves a good image.
    EXPECT_TRUE(pool.getTexture(write("good.png", png)));
}

TEST_F(FreeImageLoaderTest, RunLengthTgaLoadsWithItsPixels)
{
    // convert -size 4x4 gradient:red-blue -compress RLE b.tga: a run of four pixels a row.
    const std::string magick("\0\0\x0a\0\0\0\0\0\0\0\0\0\x04\0\x04\0\x18\0"
                             "\x83\0\0\xff\x83\x55\0\xaa\x83\xaa\0\x55\x83\xff\0\0",
                             34);
    struct Case
    {
        const char* name;
        std::string bytes;
        uint32_t width, height, bpp;
        /// The first byte of each pixel, row by row from the bottom.
        std::vector<uint8_t> firstBytes;
    };
    const Case cases[] = {
        {"ImageMagick's 24-bit",
         magick,
         4,
         4,
         24,
         {0, 0, 0, 0, 0x55, 0x55, 0x55, 0x55, 0xaa, 0xaa, 0xaa, 0xaa, 0xff, 0xff, 0xff, 0xff}},
        {"raw packet of grey",
         rleTgaHeader(11, 5, 1, 8) + std::string("\x04\x00\x40\x80\xbf\xff", 6),
         5,
         1,
         8,
         {0, 0x40, 0x80, 0xbf, 0xff}},
        // FreeImage's own decoder wrote these past the padded 8-byte rows.
        {"run across padded rows", rleTgaHeader(11, 5, 2, 8) + "\x89\x33", 5, 2, 8, std::vector<uint8_t>(10, 0x33)},
        {"last run longer than the image", rleTgaHeader(11, 5, 1, 8) + "\x87\x11", 5, 1, 8,
         std::vector<uint8_t>(5, 0x11)},
        {"32-bit run then raw",
         rleTgaHeader(10, 3, 1, 32) + std::string("\x81\x01\x02\x03\x04\x00\x09\x08\x07\x06", 10),
         3,
         1,
         32,
         {1, 1, 9}},
    };
    // In a run packet the high bit is set and the low seven bits plus one give the count. So 0x89
    // repeats 0x33 ten times, filling 5 x 2 pixels. 0x87 asks for 8 pixels on a 5-pixel image and
    // still yields 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        SharedPtr<Texture> texture = pool.getTexture(write("rle.tga", c.bytes));
        EXPECT_EQ(log.text(), "");
        ASSERT_TRUE(texture);
        const Image& image = *texture->image;
        ASSERT_EQ(image.getWidth(), c.width);
        ASSERT_EQ(image.getHeight(), c.height);
        ASSERT_EQ(image.getBitsPerPixel(), c.bpp);
        std::vector<uint8_t> firstBytes;
        // Rows are stepped by the pitch, so the padding after each 5-pixel row at 8 bpp is never
        // read.
        for (uint32_t row = 0; row < c.height; ++row) {
            for (uint32_t column = 0; column < c.width; ++column)
                firstBytes.push_back(image.getBits()[row * image.getPitch() + column * c.bpp / 8]);
        }
        EXPECT_EQ(firstBytes, c.firstBytes);
    }
}

TEST_F(FreeImageLoaderTest, HostileImagesAreRefusedWithAWarning)
{
    std::string png = encode(FIF_PNG, 1, 1, 32);
    // IHDR starts at 8: length, type, width, height, depth, colour type...
    std::string hugePng = png;
    // Bytes 16 to 23 are the IHDR width and height: 8 signature bytes, then 4 of length and 4 of
    // type.
    hugePng.replace(16, 8, bigEndian(16384) + bigEndian(16384));
    // The CRC covers the chunk type and the 13 data bytes (17 from offset 12) and sits at 29.
    // Recomputing it means the file is refused for its size, not for a bad checksum.
    hugePng.replace(29, 4, bigEndian(test::crc32(hugePng.substr(12, 17))));
    // A text chunk after the image data claiming 1.7 GB, before IEND.
    std::string longChunkPng = png;
    // Inserted before the last 12 bytes, which are the IEND chunk's length, type and CRC.
    longChunkPng.insert(png.size() - 12, bigEndian(0x6553F100) + std::string("tEXtComment\0x", 13));
    std::string jpeg = encode(FIF_JPEG, 8, 8, 24);
    std::string hugeJpeg = jpeg;
    size_t frame = jpeg.find(std::string("\xff\xc0\x00\x11\x08", 5)); // SOF0, 3 components
    ASSERT_NE(frame, std::string::npos);
    // frame + 5 skips the marker, the 2-byte length and the precision byte, landing on the 2-byte
    // height and width.
    hugeJpeg.replace(frame + 5, 4, std::string("\x40\x00\x40\x00", 4)); // height, width 16384
    // A 4 x 64 image needs 256 pixels, but it gets only two runs of four.
    std::string rle4x64 = rleTgaHeader(11, 4, 64, 8) + "\x83\x10\x83\x20";
    struct Case
    {
        const char* name;
        const char* file;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"tga ID field past the end", "a.tga",
         rleTgaHeader(11, 5, 1, 8, 0x41) + std::string("\x04\0\x40\x80\xbf\xff", 6),
         "TGA ID field or colour map past the end"},
        {"tga colour map past the end", "b.tga",
         [] {
             std::string t = handTga(1, 1);
             // Sets a colour map of 255 entries at 24 bits, 765 bytes, in a file that has only 3
             // bytes after its header.
             t[1] = 1;
             t[5] = 255;
             t[7] = 24;
             return t;
         }(),
         "TGA ID field or colour map past the end"},
        {"rle tga with fewer bytes than rows", "c.tga", rle4x64, "TGA ends before its pixels"},
        {"rle tga cut in a raw packet", "d.tga", rleTgaHeader(11, 5, 1, 8) + "\x04\x01", "TGA ends before its pixels"},
        {"18-byte tga claiming 16384 x 16384 x 32", "e.tga", rleTgaHeader(10, 16384, 16384, 32),
         "TGA claims more pixels than its size holds"},
        {"png claiming 16384 x 16384 x 32", "f.png", hugePng, "more pixels than the file's size can hold"},
        {"png chunk longer than the file", "g.png", longChunkPng, "PNG chunk longer than the bytes left"},
        {"jpeg frame patched to 16384 x 16384", "h.jpg", hugeJpeg, "more pixels than the file's size can hold"},
    };
    // Each file must load nothing and log exactly one warning naming its path and reason. The
    // untouched originals then load, so each refusal comes from the patched bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        String id = write(c.file, c.bytes);
        EXPECT_FALSE(pool.getTexture(id));
        EXPECT_EQ(log.text(), warningLine(std::string("Image::load: refused ") + id.c_str() + ": " + c.reason));
    }
    // The untouched files load.
    EXPECT_TRUE(pool.getTexture(write("ok.png", png)));
    EXPECT_TRUE(pool.getTexture(write("ok.jpg", jpeg)));
}

} // namespace
