/*
 * Checks how Image grows its canvas, directly and through Texture::toPowerOfTwo, and how the
 * imageio callbacks move through a std::istream. makeImage writes each pixel's own coordinates
 * into its bytes, and pixel reads them back with the same scan-line indexing, so every enlarged
 * pixel shows where it was copied from.
 */
#include "resources/Image.h"
#include "core/Error.h"
#include "resources/ResourcePool.h"
#include "resources/Texture.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace qalder;

namespace {

/// A 24-bit image whose pixel (x, y) holds the bytes x, y, 7.
SharedPtr<Image> makeImage(unsigned width, unsigned height)
{
    // Three bytes per pixel through FreeImage_GetScanLine: byte 0 is x, byte 1 is y, byte 2 is 7.
    // BYTE() wraps past 255, so the values stay exact only for sides up to 256.
    SharedPtr<Image> image = Image::create();
    image->bitmap = FreeImage_Allocate(int(width), int(height), 24);
    for (unsigned y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(image->bitmap, int(y));
        for (unsigned x = 0; x < width; ++x) {
            row[x * 3] = BYTE(x);
            row[x * 3 + 1] = BYTE(y);
            row[x * 3 + 2] = 7;
        }
    }
    return image;
}

const BYTE* pixel(const Image& image, unsigned x, unsigned y)
{
    return FreeImage_GetScanLine(image.bitmap, int(y)) + x * 3;
}

TEST(Image, EnlargeCanvasCopiesTheBorderAndFillsTheRest)
{
    SharedPtr<Image> image = makeImage(100, 64);
    SharedPtr<Texture> texture(new Texture("t", image, 0, 2, 2, 2));
    // 100 by 64 becomes 128 by 64. The returned scale is old width over new, 100 / 128 = 0.78125,
    // and the height, already a power of two, keeps 1.
    Vector3 scale = texture->toPowerOfTwo();
    EXPECT_EQ(scale.x, 0.78125f);
    EXPECT_EQ(scale.y, 1.0f);
    ASSERT_EQ(image->getWidth(), 128u);
    EXPECT_EQ(image->getHeight(), 64u);
    EXPECT_EQ(pixel(*image, 100, 5)[0], 99); // column 100 repeats column 99
    EXPECT_EQ(pixel(*image, 100, 5)[1], 5);
    const BYTE* fill = pixel(*image, 101, 5);
    // Past the repeated border column the canvas gets the fixed fill 255, 0, 255.
    EXPECT_EQ(fill[0], 255);
    EXPECT_EQ(fill[1], 0);
    EXPECT_EQ(fill[2], 255);
}

TEST(Image, BothSidesGrowAndTheCornerAveragesItsNeighbours)
{
    SharedPtr<Image> image = makeImage(3, 3);
    image->enlargeCanvas(4, 4);
    ASSERT_EQ(image->getWidth(), 4u);
    const BYTE* left = pixel(*image, 2, 3);
    const BYTE* below = pixel(*image, 3, 2);
    const BYTE* corner = pixel(*image, 3, 3);
    // Row 3 and column 3 repeat row and column 2. The corner (3, 3) is the per-byte average of its
    // two neighbours, halved with a right shift.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(corner[i], (left[i] + below[i]) >> 1);
    EXPECT_EQ(left[0], 2);  // row 3 repeats row 2
    EXPECT_EQ(below[1], 2); // column 3 repeats column 2
}

TEST(Image, PowerOfTwoSidesAndFailedEnlargementLeaveTheBitmap)
{
    SharedPtr<Image> square = makeImage(64, 64);
    FIBITMAP* before = square->bitmap;
    SharedPtr<Texture> texture(new Texture("t", square, 0, 2, 2, 2));
    Vector3 scale = texture->toPowerOfTwo();
    EXPECT_EQ(scale.x, 1.0f);
    // 64 by 64 already has power-of-two sides, so the scale is 1 and the bitmap pointer is
    // unchanged.
    EXPECT_EQ(square->bitmap, before);

    // FreeImage refuses an empty canvas.
    SharedPtr<Image> image = makeImage(5, 3);
    before = image->bitmap;
    image->enlargeCanvas(0, 0);
    EXPECT_EQ(image->bitmap, before);
    EXPECT_EQ(image->getWidth(), 5u);
}

TEST(Image, CachedTextureKeepsTheSizeEveryHolderSees)
{
    SharedPtr<Image> image = makeImage(100, 64);
    SharedPtr<Texture> texture(new Texture("t.png", image, 0, 2, 2, 2));
    SharedPtr<ResourcePool> pool(new ResourcePool());
    ASSERT_TRUE(pool->registerResource(texture.get()));
    // Once the texture is registered in a pool it is not resized: the scale stays 1 and the width
    // stays 100 for every holder of the cached texture.
    Vector3 scale = texture->toPowerOfTwo();
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_EQ(texture->getWidth(), 100u);
}

TEST(Image, UnknownDataLoadsNothing)
{
    std::istringstream stream("this is no image at all");
    SharedPtr<Image> image = Image::create();
    EXPECT_FALSE(image->load(stream, -1));
    EXPECT_EQ(image->bitmap, nullptr);
}

TEST(ImageStreamIO, SeekOriginsAreFreeImages)
{
    std::istringstream stream("0123456789");
    imageio::ImageStream source{&stream};
    void* handle = &source;
    char c = 0;
    ASSERT_EQ(imageio::seek(handle, 2, SEEK_SET), 0);
    ASSERT_EQ(imageio::seek(handle, 3, SEEK_CUR), 0);
    EXPECT_EQ(imageio::tell(handle), 5);
    ASSERT_EQ(imageio::seek(handle, -1, SEEK_END), 0);
    EXPECT_EQ(imageio::read(&c, 1, 1, handle), 1u);
    EXPECT_EQ(c, '9');
    // At the end: reading fails, a seek clears end-of-file.
    EXPECT_EQ(imageio::read(&c, 1, 1, handle), 0u);
    ASSERT_EQ(imageio::seek(handle, 0, SEEK_SET), 0);
    char two[4] = {};
    // Counts are in items: two items of two bytes read back as 2, and an item size of 0 reads
    // nothing.
    EXPECT_EQ(imageio::read(two, 2, 2, handle), 2u);
    EXPECT_EQ(imageio::read(two, 0, 2, handle), 0u);
    // Origin 3 is none of SEEK_SET, SEEK_CUR or SEEK_END and throws; any write throws as well.
    EXPECT_THROW(imageio::seek(handle, 0, 3), QalderException);
    EXPECT_THROW(imageio::write(two, 1, 1, handle), QalderException);
}

} // namespace
