/*
 * Checks a bit packer that writes fields from the high bit of each byte with no padding between
 * them, and a reader over its bytes that takes them back in the same order. A read that cannot be
 * satisfied must return false and leave the read position unchanged.
 */
#include "network/transport/BitStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace qalder {
namespace {

TEST(BitStream, FieldsPackWithoutPaddingFromTheHighBit)
{
    // A bool, an int32 and a bool: 34 bits, the int32 spanning five bytes from bit 1.
    BitStream out;
    out.writeBool(true);
    out.writeBits(0x12345678u, 32);
    out.writeBool(true);
    EXPECT_EQ(out.getWrittenBits(), 34u);
    // The leading 1 and the top seven bits of 0x12 make 0x89; each next byte takes one low bit and
    // seven high bits of the next input byte (0x1A, 0x2B, 0x3C); 0x40 is the low 0 of 0x78, the
    // final 1 and six zero pad bits.
    EXPECT_EQ(out.getBytes(), (std::vector<uint8_t>{0x89, 0x1A, 0x2B, 0x3C, 0x40}));

    BitStream in(out.getBytes().data(), out.getBytes().size());
    bool first = false;
    bool last = false;
    uint64_t value = 0;
    ASSERT_TRUE(in.readBool(first));
    ASSERT_TRUE(in.readBits(value, 32));
    ASSERT_TRUE(in.readBool(last));
    EXPECT_TRUE(first && last);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(in.bitsLeft(), 6u);
}

TEST(BitStream, AlignedBytesStartAtTheNextByte)
{
    BitStream out;
    out.writeBool(true);
    const uint8_t text[] = {'h', 'i'};
    out.writeAlignedBytes(text, 2);
    EXPECT_EQ(out.getBytes(), (std::vector<uint8_t>{0x80, 'h', 'i'}));

    BitStream in(out.getBytes().data(), out.getBytes().size());
    bool flag = false;
    uint8_t read[2] = {};
    ASSERT_TRUE(in.readBool(flag));
    ASSERT_TRUE(in.readAlignedBytes(read, 2));
    EXPECT_EQ(read[1], 'i');
}

TEST(BitStream, ReadsPastTheEndFailAndConsumeNothing)
{
    const uint8_t bytes[] = {0xFF, 0x00};
    struct Case
    {
        const char* name;
        uint32_t skip;
        uint32_t bits;
        size_t alignedBytes;
    };
    // With 16 bits in all: skipping 10 leaves 6, under 7; 65 is over the 64 a value holds;
    // skipping 1 and then aligning leaves one whole byte, under 2.
    const Case cases[] = {
        {"bits past the end", 10, 7, 0},
        {"more than 64 bits", 0, 65, 0},
        {"aligned bytes past the end", 1, 0, 2},
        {"a huge byte count", 0, 0, SIZE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream in(bytes, sizeof(bytes));
        ASSERT_TRUE(in.skipBits(c.skip));
        const size_t left = in.bitsLeft();
        uint64_t value = 0;
        uint8_t sink[2] = {};
        if (c.bits > 0)
            EXPECT_FALSE(in.readBits(value, c.bits));
        else
            EXPECT_FALSE(in.readAlignedBytes(sink, c.alignedBytes));
        EXPECT_EQ(in.bitsLeft(), left);
    }
}

} // namespace
} // namespace qalder
