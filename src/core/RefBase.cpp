#include "core/RefBase.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/Memory.h"

#include <cstdint>
#include <new>

namespace qalder {

namespace {

/// What memAlloc guarantees.
constexpr size_t MallocAlignment = 16;

char* headerOf(const void* object)
{
    return static_cast<char*>(const_cast<void*>(object)) - ReferenceBlock::HeaderSize;
}

void checkDangerous(uint32_t count)
{
    if (count >= ReferenceBlock::DangerousCount)
        reportError(1, "Refcount dangerously high!");
}

} // namespace

ReferenceBlock* ReferenceBlock::of(const qBase* object)
{
    auto* block = reinterpret_cast<ReferenceBlock*>(headerOf(object));
    qBase* self = block->object.load(std::memory_order_acquire);
    if (self != nullptr && self != object)
        reportError(1, "Possible memory corruption!");
    return block;
}

uint64_t ReferenceBlock::acquireStrong(ReferenceBlock* block)
{
    uint64_t word = block->count.fetch_add(StrongAndWeak, std::memory_order_acq_rel) + StrongAndWeak;
    checkDangerous(strongOf(word));
    checkDangerous(weakOf(word));
    return word;
}

bool ReferenceBlock::tryAcquireStrong(ReferenceBlock* block)
{
    uint64_t word = block->count.load(std::memory_order_acquire);
    do {
        if (strongOf(word) == 0)
            return false;
    } while (!block->count.compare_exchange_weak(word, word + StrongAndWeak, std::memory_order_acq_rel,
                                                 std::memory_order_acquire));
    uint64_t now = word + StrongAndWeak;
    checkDangerous(strongOf(now));
    checkDangerous(weakOf(now));
    return true;
}

uint32_t ReferenceBlock::acquireWeak(ReferenceBlock* block)
{
    uint32_t weak = weakOf(block->count.fetch_add(OneWeak, std::memory_order_acq_rel) + OneWeak);
    checkDangerous(weak);
    return weak;
}

uint64_t ReferenceBlock::releaseStrong(ReferenceBlock* block)
{
    return block->count.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

uint32_t ReferenceBlock::releaseWeak(ReferenceBlock* block)
{
    return weakOf(block->count.fetch_sub(OneWeak, std::memory_order_acq_rel) - OneWeak);
}

void ReferenceBlock::destroyObject(ReferenceBlock* block)
{
    qBase* object = block->object.exchange(nullptr, std::memory_order_acq_rel);
    if (object == nullptr)
        return;
    try {
        if (block->separate) {
            // The storage goes back even when the destructor raises.
            struct FreeStorage
            {
                void* storage;
                ~FreeStorage() { memFree(storage); }
            } storage{object};
            object->~qBase();
        } else {
            // The header's self pointer is already cleared: operator delete sees a weak
            // count of at least 1 and leaves the memory to the last weak release.
            delete static_cast<qRefBase*>(object);
        }
    } catch (const QalderException&) {
        // Logged by reportError; an error while destroying must not end the process.
    }
}

void ReferenceBlock::releaseStrongAndWeak(ReferenceBlock* block)
{
    if (strongOf(releaseStrong(block)) == 0)
        destroyObject(block);
    releaseWeakAndFree(block);
}

void ReferenceBlock::releaseWeakAndFree(ReferenceBlock* block)
{
    if (releaseWeak(block) == 0)
        free(block);
}

void ReferenceBlock::free(ReferenceBlock* block)
{
    memFree(reinterpret_cast<char*>(block) - block->leading);
}

ReferenceBlock* ReferenceBlock::adopt(qBase* object)
{
    void* storage = memAlloc(sizeof(ReferenceBlock));
    if (storage == nullptr)
        reportError(1, "Out of memory for a reference block!");
    auto* block = ::new (storage) ReferenceBlock;
    block->object.store(object, std::memory_order_release);
    block->count.store(StrongAndWeak, std::memory_order_release);
    block->separate = 1;
    return block;
}

namespace {

void* placeWithHeader(char* allocation, size_t leading)
{
    if (allocation == nullptr)
        return nullptr;
    auto* block = ::new (allocation + leading) ReferenceBlock;
    block->leading = static_cast<uint16_t>(leading);
    char* object = allocation + leading + ReferenceBlock::HeaderSize;
    block->object.store(reinterpret_cast<qBase*>(object), std::memory_order_release);
    return object;
}

} // namespace

void* qRefBase::operator new(size_t size) noexcept
{
    if (size > SIZE_MAX - ReferenceBlock::HeaderSize)
        return nullptr;
    return placeWithHeader(static_cast<char*>(memAlloc(size + ReferenceBlock::HeaderSize)), 0);
}

void* qRefBase::operator new(size_t size, std::align_val_t alignment) noexcept
{
    const size_t align = static_cast<size_t>(alignment);
    if (align <= MallocAlignment)
        return operator new(size);
    if (align > MaxAlignment || size > SIZE_MAX - align)
        return nullptr;
    // The object starts one alignment step (at least the header) into the allocation, with the
    // header just in front of it; the header records the step so the allocation can be found to free it.
    return placeWithHeader(static_cast<char*>(memAllocAligned(size + align, align)),
                           align - ReferenceBlock::HeaderSize);
}

void qRefBase::operator delete(void* object, size_t size, std::align_val_t /*alignment*/)
{
    // The header knows how its allocation was made.
    operator delete(object, size);
}

void qRefBase::operator delete(void* object, size_t /*size*/)
{
    if (object == nullptr)
        return;
    auto* block = reinterpret_cast<ReferenceBlock*>(headerOf(object));
    qBase* self = block->object.load(std::memory_order_acquire);
    if (self != nullptr && static_cast<void*>(self) != object) {
        // Freeing memory we do not own would corrupt the heap; a deallocation cannot throw,
        // so report and keep the memory.
        Logger::error("Possible memory corruption!");
        return;
    }
    if (ReferenceBlock::weakOf(block->count.load(std::memory_order_acquire)) == 0)
        ReferenceBlock::free(block);
}

void scriptAddRef(qRefBase* object)
{
    ReferenceBlock::acquireStrong(ReferenceBlock::of(object));
}

void scriptRelease(qRefBase* object)
{
    ReferenceBlock* block = ReferenceBlock::of(object);
    if (ReferenceBlock::strongOf(ReferenceBlock::releaseStrong(block)) == 0)
        ReferenceBlock::destroyObject(block);
    ReferenceBlock::releaseWeakAndFree(block);
}

} // namespace qalder
