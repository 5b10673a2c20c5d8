/*
 * Exercises BinaryReader over in-memory and file streams: byte-order conversion, its sticky error
 * state, line reads and seeking. Each test wraps a stream in a reader with a byte-order flag (1
 * for big-endian and 0 for little-endian, as the case names show). It checks both the returned
 * success flag and the text from getError, which reads "No Error" until the first failure. Table
 * cases run under SCOPED_TRACE so a failure names its case. The seek tests share a fixture that
 * writes a ten-byte file into a temporary directory.
 */
#include "core/BinaryReader.h"

#include "tests/support/FatalError.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace qalder;

using qalder::test::TempDir;

namespace {

// Builds a binary input stream holding exactly the given bytes. Taking unsigned chars lets values
// such as 0xAA be written without narrowing casts.
std::istringstream bytes(std::initializer_list<unsigned char> values)
{
    return std::istringstream(std::string(values.begin(), values.end()), std::ios::binary);
}

TEST(BinaryReader, ConvertsByteOrder)
{
    struct Case
    {
        const char* name;
        uint8_t fileByteOrder;
        char read; // '2' 16-bit, '4' 32-bit, 'f' float
        // Holds one 32-bit result or two 16-bit results. Only the first slot is checked for 32-bit
        // and float reads.
        uint32_t expected[2];
    };
    // Bytes 01 02 03 04 read big-endian as one 32-bit value give 0x01020304, and read
    // little-endian they give 0x04030201. Read as two 16-bit values they pair as 0x0102, 0x0304 or
    // as 0x0201, 0x0403.
    const Case cases[] = {
        {"big-endian 32-bit", 1, '4', {0x01020304u, 0}},      {"big-endian 16-bit", 1, '2', {0x0102, 0x0304}},
        {"little-endian 32-bit", 0, '4', {0x04030201u, 0}},   {"little-endian 16-bit", 0, '2', {0x0201, 0x0403}},
        {"big-endian float (2.5)", 1, 'f', {0x40200000u, 0}}, {"little-endian float", 0, 'f', {0x00002040u, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Float cases read 40 20 00 00 and every integer case reads 01 02 03 04, so each expected
        // value follows from these four bytes alone.
        auto stream = c.read == 'f' ? bytes({0x40, 0x20, 0x00, 0x00}) : bytes({0x01, 0x02, 0x03, 0x04});
        BinaryReader reader(stream, c.fileByteOrder);
        if (c.read == '4') {
            uint32_t value = 0;
            ASSERT_TRUE(reader.readUInt32(&value, 1));
            EXPECT_EQ(value, c.expected[0]);
        } else if (c.read == '2') {
            uint16_t values[2] = {};
            ASSERT_TRUE(reader.readUInt16(values, 2));
            EXPECT_EQ(values[0], c.expected[0]);
            EXPECT_EQ(values[1], c.expected[1]);
        } else {
            float value = 0;
            ASSERT_TRUE(reader.readFloat(&value, 1));
            uint32_t bits = 0;
            // Copying the float's bits out compares the exact pattern the reader assembled, not a
            // floating-point value.
            std::memcpy(&bits, &value, sizeof bits);
            EXPECT_EQ(bits, c.expected[0]);
        }
        EXPECT_STREQ(reader.getError().c_str(), "No Error");
    }
}

TEST(BinaryReader, ShortReadSetsAStickyError)
{
    auto stream = bytes({1, 2, 3});
    BinaryReader reader(stream, 0);
    EXPECT_FALSE(reader.hasError());
    EXPECT_STREQ(reader.getError().c_str(), "No Error");

    uint32_t value = 0;
    // Three bytes cannot fill four, so the read fails and records the end-of-file reason.
    EXPECT_FALSE(reader.readUInt32(&value, 1));
    EXPECT_TRUE(reader.hasError());
    EXPECT_STREQ(reader.getError().c_str(), "Read beyond End of File");

    // Even with the stream rewound, nothing more is read and the reason stays.
    stream.clear();
    // Clearing and rewinding resets only the stream. The error is kept in the reader, which goes
    // on refusing every read.
    stream.seekg(0);
    unsigned char byte = 0xAA;
    EXPECT_FALSE(reader.readBytes(&byte, 1));
    EXPECT_FALSE(reader.readUInt16(&value, 1));
    EXPECT_EQ(byte, 0xAA);
    // The position still at 0 shows the reader did not touch the stream after its error.
    EXPECT_EQ(stream.tellg(), 0);
    EXPECT_STREQ(reader.getError().c_str(), "Read beyond End of File");
}

TEST(BinaryReader, StreamFailuresAreErrors)
{
    struct Case
    {
        const char* name;
        std::ios_base::iostate state;
        const char* error;
    };
    const Case cases[] = {
        {"healthy, nothing requested", std::ios_base::goodbit, "No Error"},
        {"hard error", std::ios_base::badbit, "Unknown error while reading from stream"},
        // As a line read that overflowed its buffer leaves it: nothing more can be read.
        {"failed", std::ios_base::failbit, "Unknown error while reading from stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = bytes({1, 2, 3, 4});
        // The state is set before the reader is built, so the reader sees a failed stream from the
        // start.
        stream.setstate(c.state);
        BinaryReader reader(stream, 0);
        uint32_t value = 0;
        // The healthy case requests zero values, so nothing is read and success is expected. The
        // failed states request one value, which must fail.
        const uint32_t count = c.state == std::ios_base::goodbit ? 0 : 1;
        EXPECT_EQ(reader.readUInt32(&value, count), c.state == std::ios_base::goodbit);
        EXPECT_STREQ(reader.getError().c_str(), c.error);
    }
}

TEST(BinaryReader, ReadLineTakesOneLineAndLeavesTheErrorFlag)
{
    std::istringstream stream("ab\ncd;toolongline", std::ios::binary);
    BinaryReader reader(stream, 0);
    char buffer[8];

    // readRaw stops at the newline. Its count of 3 includes the newline, but the buffer holds only
    // "ab", terminated.
    EXPECT_EQ(reader.readRaw(buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "ab");
    // The third argument replaces the newline as delimiter, so "cd;" is consumed and counted the
    // same way.
    EXPECT_EQ(reader.readLine(buffer, sizeof buffer, ';'), 3u);
    EXPECT_STREQ(buffer, "cd");

    // A line longer than the buffer stops at maximum - 1 characters and fails the stream.
    EXPECT_EQ(reader.readLine(buffer, 5), 4u);
    EXPECT_STREQ(buffer, "tool");
    EXPECT_TRUE(stream.fail());
    // With failbit set nothing more is read, yet the buffer is still left as an empty string.
    EXPECT_EQ(reader.readLine(buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    // A failed line read leaves the reader's own error flag clear, unlike a short binary read.
    EXPECT_FALSE(reader.hasError());
}

class BinaryReaderSeek : public testing::Test
{
protected:
    TempDir dir_{"qalder-seek"};
    // Declared after dir_, so it is initialized after the directory exists and holds the written
    // file's path.
    std::filesystem::path path = dir_.write("seek.bin", "0123456789");
};

// Origin 0 counts from the beginning, 1 from the end and 2 from the current position. For example,
// after two bytes are read, offset 3 from the current position lands at 5. A file stream accepts
// positions past its end, such as 20 or end plus 5, which is 15.
TEST_F(BinaryReaderSeek, OriginsAreBeginEndAndCurrent)
{
    struct Case
    {
        const char* name;
        uint32_t offset;
        int origin;
        std::streamoff position;
    };
    // Each seek starts after two bytes have been read.
    const Case cases[] = {
        {"from the beginning", 4, 0, 4},        {"from the end", 0, 1, 10},
        {"from the current position", 3, 2, 5}, {"past the end of a file", 20, 0, 20},
        {"forward from the end", 5, 1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh file stream for each case makes every seek start from position 2.
        std::ifstream file(path, std::ios::binary);
        BinaryReader reader(file, 0);
        char two[2];
        ASSERT_TRUE(reader.readBytes(two, 2));

        EXPECT_TRUE(reader.seek(c.offset, c.origin));
        EXPECT_EQ(std::streamoff(file.tellg()), c.position);
        EXPECT_STREQ(reader.getError().c_str(), "No Error");
    }
}

TEST_F(BinaryReaderSeek, FailedOrUnknownSeeksAreErrors)
{
    // A memory stream cannot move past its end.
    std::istringstream memory("0123", std::ios::binary);
    BinaryReader reader(memory, 0);
    EXPECT_FALSE(reader.seek(10, 0));
    EXPECT_TRUE(reader.hasError());
    EXPECT_STREQ(reader.getError().c_str(), "Could not jump to specified position");

    std::ifstream file(path, std::ios::binary);
    BinaryReader fileReader(file, 0);
    for (int origin : {3, -1}) {
        SCOPED_TRACE(origin);
        // Origins outside 0 to 2 are expected to end in this fatal text rather than in a failed
        // return.
        EXPECT_EQ(test::fatalText([&] { fileReader.seek(0, origin); }), "Unknown seek direction!");
    }
}

} // namespace
