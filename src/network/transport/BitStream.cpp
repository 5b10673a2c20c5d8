/*
 * Packs values bit by bit, highest bit first, into a growing byte vector, and reads them back from
 * a borrowed buffer whose bit count is fixed at construction. Both directions can jump to byte
 * boundaries for raw byte runs. Each read checks the bits left before it touches the buffer.
 */
#include "network/transport/BitStream.h"

namespace qalder {

void BitStream::writeBits(uint64_t value, uint32_t count)
{
    // Counting i down takes the value's bits from highest to lowest; a new zero byte is opened
    // whenever the count reaches a byte boundary.
    for (uint32_t i = count; i-- > 0;) {
        if (writtenBits_ % 8 == 0)
            bytes_.push_back(0);
        if ((value >> i) & 1)
            bytes_.back() |= static_cast<uint8_t>(0x80u >> (writtenBits_ % 8));
        ++writtenBits_;
    }
}

void BitStream::alignWrite()
{
    // The partly filled byte is already in bytes_, so rounding up to its end leaves its unused
    // bits zero, e.g. 11 bits become 16.
    writtenBits_ = bytes_.size() * 8;
}

void BitStream::writeAlignedBytes(const uint8_t* bytes, size_t count)
{
    alignWrite();
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    writtenBits_ = bytes_.size() * 8;
}

bool BitStream::readBits(uint64_t& value, uint32_t count)
{
    // The check comes first, so a failed read leaves readPosition_ where it was.
    if (count > 64 || bitsLeft() < count)
        return false;
    uint64_t result = 0;
    for (uint32_t i = 0; i < count; ++i, ++readPosition_) {
        const uint8_t byte = readData_[readPosition_ / 8];
        result = (result << 1) | ((byte >> (7 - readPosition_ % 8)) & 1u);
    }
    value = result;
    return true;
}

bool BitStream::readBool(bool& value)
{
    uint64_t bit = 0;
    if (!readBits(bit, 1))
        return false;
    value = bit != 0;
    return true;
}

bool BitStream::alignRead()
{
    // Rounds up to a multiple of 8, e.g. position 11 becomes 16; a position already on a boundary
    // stays.
    const size_t aligned = (readPosition_ + 7) / 8 * 8;
    if (aligned > readBits_)
        return false;
    readPosition_ = aligned;
    return true;
}

bool BitStream::readAlignedBytes(uint8_t* bytes, size_t count)
{
    const size_t start = (readPosition_ + 7) / 8;
    // Subtracting instead of adding keeps a huge count from wrapping past the check.
    if (start * 8 > readBits_ || count > readBits_ / 8 - start)
        return false;
    for (size_t i = 0; i < count; ++i)
        bytes[i] = readData_[start + i];
    readPosition_ = (start + count) * 8;
    return true;
}

bool BitStream::skipBits(size_t count)
{
    if (bitsLeft() < count)
        return false;
    readPosition_ += count;
    return true;
}

} // namespace qalder
