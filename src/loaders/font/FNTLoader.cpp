/*
 * Loads a binary BMFont file. Load checks the three-byte magic and passes the stream, now at the
 * version byte, to parseBinary, which reads type-and-size block headers until the input ends and
 * hands each block to its reader. The next header is read from wherever that reader stops. Success
 * needs the info, common, pages and chars blocks to have appeared; kerning is optional.
 */
#include "loaders/font/FNTLoader.h"

#include "core/BinaryReader.h"
#include "core/Error.h"
#include "resources/BitmapFont.h"
#include "resources/ResourcePool.h"

#include <cstring>
#include <istream>
#include <string>

namespace qalder {

namespace {

constexpr uint32_t charRecordSize = 20;
constexpr uint32_t kerningPairSize = 10;

// Block type n sets bit n-1, so types 1 to 4 together make RequiredBlocks; kerning sets none.
enum BlockBit : unsigned
{
    InfoBlock = 1,
    CommonBlock = 2,
    PagesBlock = 4,
    CharsBlock = 8,
    RequiredBlocks = InfoBlock | CommonBlock | PagesBlock | CharsBlock,
};

// Reads the 20-byte record whole, then copies each field from its offset; a short read returns
// false with glyph untouched.
bool readChar(BinaryReader& reader, BMFChar& glyph)
{
    uint8_t bytes[charRecordSize];
    if (!reader.readBytes(bytes, charRecordSize))
        return false;
    std::memcpy(&glyph.id, bytes, 4);
    std::memcpy(&glyph.x, bytes + 4, 2);
    std::memcpy(&glyph.y, bytes + 6, 2);
    std::memcpy(&glyph.width, bytes + 8, 2);
    std::memcpy(&glyph.height, bytes + 10, 2);
    std::memcpy(&glyph.xoffset, bytes + 12, 2);
    std::memcpy(&glyph.yoffset, bytes + 14, 2);
    std::memcpy(&glyph.xadvance, bytes + 16, 2);
    glyph.page = bytes[18];
    glyph.chnl = bytes[19];
    return true;
}

} // namespace

SharedPtr<Resource> FNTLoader::Load(std::istream& stream, const String& id)
{
    char magic[3] = {};
    stream.read(magic, 3);
    if (stream.gcount() != 3 || std::memcmp(magic, "BMF", 3) != 0)
        reportError(1, "XML and Text FNT files not supported yet");

    SharedPtr<BitmapFont> font(new BitmapFont(id));
    const int code = parseBinary(*font, stream);
    if (code != 0) {
        // A parse failure is not fatal: the code goes into the error text and the caller gets an
        // empty pointer.
        error = String("Error while loading font! Code:") + String(code);
        return SharedPtr<Resource>();
    }
    return SharedPtr<Resource>(font.get());
}

int FNTLoader::parseBinary(BitmapFont& font, std::istream& stream)
{
    BinaryReader reader(stream, 0);
    uint8_t version = 0;
    if (!reader.readBytes(&version, 1) || version != 3)
        return -3;

    unsigned seen = 0;
    for (;;) {
        uint8_t type = 0;
        if (!reader.readBytes(&type, 1))
            return (seen & RequiredBlocks) == RequiredBlocks ? 0 : -4;
        uint32_t size = 0;
        if (!reader.readUInt32(&size, 1))
            return -4;
        int code = 0;
        switch (type) {
        case 1: code = reader.seek(size, 2) ? 0 : -4; break;
        case 2: code = readCommon(font, reader, size); break;
        case 3: code = readPages(font, reader, size); break;
        case 4: code = readChars(font, reader, size); break;
        case 5: code = readKerning(font, reader, size); break;
        default: return -2;
        }
        if (code < 0)
            return code;
        if (type <= 4)
            seen |= 1u << (type - 1);
    }
}

int FNTLoader::readCommon(BitmapFont& font, BinaryReader& reader, uint32_t size)
{
    // The record holds 16 bytes; a longer block's rest is skipped.
    const uint32_t kept = size < sizeof(font.common) ? size : uint32_t(sizeof(font.common));
    // A block shorter than the record fills only its first size bytes and leaves the rest of
    // font.common as it was.
    if (!reader.readBytes(font.common, kept))
        return -4;
    if (size > kept && !reader.seek(size - kept, 2))
        return -4;
    return 0;
}

int FNTLoader::readPages(BitmapFont& font, BinaryReader& reader, uint32_t size)
{
    // Every name has the length of the first one, NUL included.
    std::string first;
    for (;;) {
        char c = 0;
        if (!reader.readBytes(&c, 1))
            return -4;
        if (c == '\0')
            break;
        first.push_back(c);
    }
    // Example: a first name "p0.png" gives 7-byte records; a size of 21 means count 3, the first
    // name plus two more records read whole.
    const uint32_t recordLength = uint32_t(first.size()) + 1;
    const uint32_t count = size / recordLength;
    const String folder = getFileDirectory(font.name);
    auto request = [&](const char* name) {
        // Without a pool an empty texture is still added, so page i stays at index i.
        font.pages.add(pool ? pool->getTexture(String(folder, name)) : SharedPtr<Texture>());
    };
    request(first.c_str());
    std::string record(recordLength, '\0');
    for (uint32_t i = 1; i < count; ++i) {
        if (!reader.readBytes(record.data(), recordLength))
            return -4;
        request(record.c_str());
    }
    return 0;
}

int FNTLoader::readChars(BitmapFont& font, BinaryReader& reader, uint32_t size)
{
    const uint32_t count = size / charRecordSize;
    int64_t widths = 0;
    for (uint32_t i = 0; i < count; ++i) {
        BMFChar glyph;
        if (!readChar(reader, glyph))
            return -4;
        font.chars.insert(glyph.id, glyph);
        // Example: widths 10, 12 and 14 average to 12, giving spaceAdvance 12 and tabWidth 48; a
        // second chars block recomputes both from its own glyphs only.
        widths += int16_t(glyph.width);
    }
    // Bytes past the last whole record belong to this block, not to the next one.
    if (size % charRecordSize != 0 && !reader.seek(size % charRecordSize, 2))
        return -4;
    // A block without glyphs leaves both advances 0.
    font.spaceAdvance = count == 0 ? 0 : uint32_t(widths) / count;
    font.tabWidth = font.spaceAdvance * 4;
    return 0;
}

int FNTLoader::readKerning(BitmapFont& font, BinaryReader& reader, uint32_t size)
{
    const uint32_t count = size / kerningPairSize;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bytes[kerningPairSize];
        if (!reader.readBytes(bytes, kerningPairSize))
            return -4;
        uint32_t first = 0;
        uint32_t second = 0;
        int16_t amount = 0;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&second, bytes + 4, 4);
        std::memcpy(&amount, bytes + 8, 2);
        // Indexed by the second id, then by the first.
        font.kerning.getOrInsert(second).insert(first, amount);
    }
    return 0;
}

} // namespace qalder
