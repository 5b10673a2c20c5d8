/*
 * Gives ByteBuffer deep-copy value semantics over memAlloc storage: both copy paths allocate
 * through copyBytes, both moves hand the pointer over and leave the source null and zero, and the
 * destructor frees it.
 */
#include "core/ByteBuffer.h"

#include "core/Error.h"
#include "core/Memory.h"

#include <cstring>
#include <utility>

namespace qalder {

namespace {

uint8_t* copyBytes(const void* data, uint32_t size)
{
    // Zero bytes allocate nothing, and the callers then store size 0 because the pointer is null.
    if (size == 0)
        return nullptr;
    auto* bytes = static_cast<uint8_t*>(memAlloc(size));
    // Level 1 throws QalderException, so memcpy is never reached with a null pointer.
    if (bytes == nullptr)
        reportError(1, "ByteBuffer: Out of memory!");
    std::memcpy(bytes, data, size);
    return bytes;
}

} // namespace

ByteBuffer::ByteBuffer(const void* data, uint32_t byteCount)
    : bytes(copyBytes(data, byteCount)), size(bytes ? byteCount : 0)
{
}

ByteBuffer::ByteBuffer(const ByteBuffer& other) : ByteBuffer(other.bytes, other.size) {}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), size(std::exchange(other.size, 0u))
{
}

ByteBuffer::~ByteBuffer()
{
    memFree(bytes);
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other)
{
    if (this == &other)
        return *this;
    // Copy first: a failed allocation leaves this buffer as it was.
    uint8_t* copy = copyBytes(other.bytes, other.size);
    memFree(bytes);
    bytes = copy;
    size = copy ? other.size : 0;
    return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other) {
        // The self check stops a self-move from freeing its own storage before taking it back.
        memFree(bytes);
        bytes = std::exchange(other.bytes, nullptr);
        size = std::exchange(other.size, 0u);
    }
    return *this;
}

} // namespace qalder
