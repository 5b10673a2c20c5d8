/*
 * Reads raw bytes and 16- or 32-bit words from a borrowed input stream, swapping each word's bytes
 * when the file's order differs from the machine's. Every checked read passes through readChecked,
 * which refuses once the sticky error is set and records the first failure through fail().
 * readLine skips both the sticky check and the error flag. seek also ignores an earlier error, but
 * it sets the flag when the stream fails.
 */
#include "core/BinaryReader.h"

#include "core/Error.h"

#include <bit>
#include <utility>

namespace qalder {

namespace {

constexpr uint8_t nativeByteOrder()
{
    // Uses the same numbering as fileByteOrder (0 little, 1 big), so the constructor's two values
    // compare directly.
    return std::endian::native == std::endian::little ? 0 : 1;
}

} // namespace

BinaryReader::BinaryReader(std::istream& stream, uint8_t fileByteOrder)
    : stream_(&stream), fileByteOrder_(fileByteOrder), machineByteOrder_(nativeByteOrder())
{
}

// Always returns false, so that callers can return fail(...) as their own result.
bool BinaryReader::fail(const char* text)
{
    errorText_ = text;
    error_ = true;
    return false;
}

bool BinaryReader::readChecked(void* buffer, size_t size)
{
    if (error_)
        return false;
    stream_->read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    // A short read leaves end of file set; a stream already failed reads nothing and must not
    // pass for a good read either.
    if (stream_->eof())
        return fail("Read beyond End of File");
    if (stream_->fail())
        return fail("Unknown error while reading from stream");
    return true;
}

bool BinaryReader::readBytes(void* buffer, uint32_t count)
{
    return readChecked(buffer, count);
}

bool BinaryReader::readUInt16(void* buffer, uint32_t count)
{
    if (!readChecked(buffer, size_t(count) * 2))
        return false;
    // Swaps each word in place after the read; e.g. file bytes 12 34 become 34 12.
    if (fileByteOrder_ != machineByteOrder_) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (size_t i = 0; i < count; ++i)
            std::swap(bytes[2 * i], bytes[2 * i + 1]);
    }
    return true;
}

bool BinaryReader::readUInt32(void* buffer, uint32_t count)
{
    if (!readChecked(buffer, size_t(count) * 4))
        return false;
    if (fileByteOrder_ != machineByteOrder_) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (size_t i = 0; i < count; ++i) {
            // Reverses all four bytes, outer pair then inner pair: 0A 0B 0C 0D becomes 0D 0C 0B
            // 0A.
            std::swap(bytes[4 * i], bytes[4 * i + 3]);
            std::swap(bytes[4 * i + 1], bytes[4 * i + 2]);
        }
    }
    return true;
}

uint32_t BinaryReader::readLine(char* buffer, uint32_t maximum, char delimiter)
{
    if (maximum == 0)
        return 0;
    // Written first: a stream that is already failed extracts nothing and may leave it alone.
    buffer[0] = '\0';
    stream_->getline(buffer, static_cast<std::streamsize>(maximum), delimiter);
    // gcount includes a consumed delimiter, so an empty line returns 1 and a read at end of file
    // returns 0.
    return static_cast<uint32_t>(stream_->gcount());
}

bool BinaryReader::seek(uint32_t offset, int origin)
{
    std::ios_base::seekdir direction;
    switch (origin) {
    case 0: direction = std::ios_base::beg; break;
    // Origin 1 is the end and 2 the current position.
    case 1: direction = std::ios_base::end; break;
    case 2: direction = std::ios_base::cur; break;
    default: reportError(1, "Unknown seek direction!"); return false;
    }
    stream_->seekg(static_cast<std::streamoff>(offset), direction);
    if (stream_->fail())
        return fail("Could not jump to specified position");
    return true;
}

} // namespace qalder
