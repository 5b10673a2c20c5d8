#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qalder {

/// Bits packed from the most significant bit of each byte, multi-byte numbers big-endian.
/// A writer owns its bytes; a reader looks at bytes it does not own and never reads past them.
class BitStream
{
public:
    /// An empty stream to write into.
    BitStream() = default;
    /// A reader over `size` bytes, which the caller keeps alive while reading.
    BitStream(const uint8_t* data, size_t size) : readData_(data), readBits_(size * 8) {}

    /// The low `count` bits of the value, highest first; count up to 64.
    void writeBits(uint64_t value, uint32_t count);
    void writeBool(bool value) { writeBits(value ? 1 : 0, 1); }
    /// Zero bits up to the next byte boundary.
    void alignWrite();
    /// Whole bytes from the next byte boundary.
    void writeAlignedBytes(const uint8_t* bytes, size_t count);

    /// False, with nothing consumed, when fewer than `count` bits are left.
    bool readBits(uint64_t& value, uint32_t count);
    bool readBool(bool& value);
    /// Skips to the next byte boundary; false when that lies past the end.
    bool alignRead();
    /// `count` bytes from the next byte boundary; false when they are not all there.
    bool readAlignedBytes(uint8_t* bytes, size_t count);
    bool skipBits(size_t count);

    size_t bitsLeft() const { return readBits_ - readPosition_; }
    size_t getWrittenBits() const { return writtenBits_; }
    const std::vector<uint8_t>& getBytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t writtenBits_ = 0;
    const uint8_t* readData_ = nullptr;
    size_t readBits_ = 0;
    size_t readPosition_ = 0;
};

} // namespace qalder
