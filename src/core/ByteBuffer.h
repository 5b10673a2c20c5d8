#pragma once

#include <cstdint>

namespace qalder {

/// A block of bytes in memAlloc storage that it owns; copies are deep. Used for message
/// payloads. One thread at a time.
struct ByteBuffer
{
    ByteBuffer() = default;
    /// A copy of byteCount bytes from data (nothing when byteCount is 0).
    ByteBuffer(const void* data, uint32_t byteCount);
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ~ByteBuffer();
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    uint8_t* bytes = nullptr;
    uint32_t size = 0;
};

} // namespace qalder
