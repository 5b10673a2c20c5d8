/*
 * Tests ChunkReader's six-byte chunk header: a little-endian 16-bit id followed by a little-endian
 * 32-bit length. A helper builds headers byte by byte. A subclass places a BinaryReader into the
 * protected reader_ member so the tests can feed in-memory streams. The tests cover whole and
 * truncated headers, walking a run of chunks by seeking past their bodies, and replacing the error
 * text.
 */
#include "core/ChunkReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace qalder;

namespace {

// Writes the id and then the length, low byte first. For example, chunk(1, 10) yields 01 00 0A 00
// 00 00 and then the body.
std::string chunk(uint16_t id, uint32_t length, const std::string& body = "")
{
    std::string header;
    header += char(id & 0xFF);
    header += char(id >> 8);
    for (int shift = 0; shift < 32; shift += 8)
        header += char((length >> shift) & 0xFF);
    return header + body;
}

class TestCR : public ChunkReader
{
public:
    // The base is built with no reader, and the given reader is then set directly on reader_.
    explicit TestCR(BinaryReader* reader) : ChunkReader(nullptr) { reader_ = reader; }
};

TEST(ChunkReader, ReadsTheSixByteHeader)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool ok;
        uint16_t id;
        uint32_t length;
        const char* error;
    };
    const Case cases[] = {
        {"whole header", chunk(0x4D4D, 0x12345678), true, 0x4D4D, 0x12345678, "No Error"},
        {"id but a short length", chunk(0x3D3D, 0).substr(0, 5), false, 0x3D3D, 0,
         "Failed reading chunk header: Read beyond End of File"},
        {"half an id", std::string(1, '\x01'), false, 0, 0, "Failed reading chunk header: Read beyond End of File"},
        {"nothing", "", false, 0, 0, "Failed reading chunk header: Read beyond End of File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream stream(c.bytes, std::ios::binary);
        BinaryReader reader(stream, 0);
        TestCR chunkReader(&reader);
        EXPECT_STREQ(chunkReader.getError().c_str(), "No Error");

        EXPECT_EQ(chunkReader.readChunkHeader(), c.ok);

        EXPECT_EQ(chunkReader.hasError(), !c.ok);
        EXPECT_STREQ(chunkReader.getError().c_str(), c.error);
        // When at least two bytes arrived, the id was read before the length ran out, so the id is
        // still checked.
        if (c.ok || c.bytes.size() >= 2) {
            EXPECT_EQ(chunkReader.getChunkId(), c.id);
        }
        if (c.ok) {
            EXPECT_EQ(chunkReader.getChunkLength(), c.length);
        }
    }
}

TEST(ChunkReader, WalksChunksBySkippingTheirBodies)
{
    // Lengths count the header, as in the engine's chunked formats.
    std::istringstream stream(chunk(1, 10, "body") + chunk(2, 6) + chunk(3, 7, "x"), std::ios::binary);
    BinaryReader reader(stream, 0);
    TestCR chunkReader(&reader);

    std::vector<uint16_t> ids;
    while (chunkReader.readChunkHeader()) {
        ids.push_back(chunkReader.getChunkId());
        // Seeks from the current position by the length minus the six header bytes. chunk(2, 6)
        // has no body, so its offset is 0, and chunk(3, 7, "x") skips one byte.
        ASSERT_TRUE(reader.seek(chunkReader.getChunkLength() - 6, 2));
    }

    EXPECT_EQ(ids, (std::vector<uint16_t>{1, 2, 3}));
    // The walk ends when the header after the third chunk meets end of file.
    EXPECT_STREQ(chunkReader.getError().c_str(), "Failed reading chunk header: Read beyond End of File");
}

TEST(ChunkReader, SetErrorReplacesTheTextAndFails)
{
    std::istringstream stream("", std::ios::binary);
    BinaryReader reader(stream, 0);
    TestCR chunkReader(&reader);

    EXPECT_FALSE(chunkReader.setError("Unknown chunk"));
    EXPECT_TRUE(chunkReader.hasError());
    EXPECT_STREQ(chunkReader.getError().c_str(), "Unknown chunk");

    chunkReader.readChunkHeader();
    // A later failure replaces the text that setError left.
    EXPECT_STREQ(chunkReader.getError().c_str(), "Failed reading chunk header: Read beyond End of File");
}

} // namespace
