#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace qalder {

/// Root of the engine's object classes. Its destructor may raise a fatal error: owners that
/// destroy objects (SharedPtr, scriptRelease) catch it, so an error during destruction is
/// logged instead of terminating the process.
class qBase
{
public:
    virtual ~qBase() noexcept(false) {}
};

/// Control block shared by SharedPtr and WeakPtr: strong count in the low 32 bits of the
/// count word, weak count in the high 32 bits. Every strong reference also holds a weak one.
struct ReferenceBlock
{
    static constexpr uint64_t StrongMask = 0xFFFFFFFFu;
    static constexpr uint64_t OneWeak = uint64_t(1) << 32;
    static constexpr uint64_t StrongAndWeak = OneWeak | 1;
    static constexpr uint32_t DangerousCount = 0x80000000u;
    /// Room in front of every object: a multiple of memAlloc's 16-byte alignment.
    static constexpr size_t HeaderSize = 32;

    /// Null once the object has been destroyed. Read and cleared from several threads.
    std::atomic<qBase*> object{nullptr};
    std::atomic<uint64_t> count{0};
    /// Set for blocks made apart from their object (adopted objects that memAlloc placed).
    uint16_t separate = 0;
    /// Bytes from the start of the allocation to the block: the room an over-aligned object
    /// needs in front of its header.
    uint16_t leading = 0;

    static uint32_t strongOf(uint64_t word) { return static_cast<uint32_t>(word & StrongMask); }
    static uint32_t weakOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }

    /// The header block in front of an object made by qRefBase::operator new.
    /// Fatal "Possible memory corruption!" when its self pointer is neither the object nor null.
    static ReferenceBlock* of(const qBase* object);

    /// Strong + 1 and weak + 1; fatal "Refcount dangerously high!" at 2^31. Returns the new word.
    static uint64_t acquireStrong(ReferenceBlock* block);
    /// Strong + 1 only while the strong count is not 0 (never revives a dying object).
    static bool tryAcquireStrong(ReferenceBlock* block);
    /// Weak + 1; fatal at 2^31. Returns the new weak count.
    static uint32_t acquireWeak(ReferenceBlock* block);
    /// Strong - 1 (the weak half is dropped separately). Returns the new word.
    static uint64_t releaseStrong(ReferenceBlock* block);
    /// Weak - 1. Returns the new weak count.
    static uint32_t releaseWeak(ReferenceBlock* block);

    /// Destroys the object after its last strong release; a fatal error raised by its
    /// destructor is already logged and goes no further.
    static void destroyObject(ReferenceBlock* block);
    /// Drops one strong and one weak reference, destroying the object and freeing the block
    /// as their counts reach 0.
    static void releaseStrongAndWeak(ReferenceBlock* block);
    /// Drops one weak reference and frees the block at weak count 0.
    static void releaseWeakAndFree(ReferenceBlock* block);
    /// A separate block for an object placed in memAlloc storage; counts start at 1 and 1.
    static ReferenceBlock* adopt(qBase* object);
    /// Frees the allocation that holds the block (and the object, when made with it).
    static void free(ReferenceBlock* block);
};
static_assert(sizeof(ReferenceBlock) <= ReferenceBlock::HeaderSize && ReferenceBlock::HeaderSize % 16 == 0);

/// Base of every reference-counted engine object: operator new puts a reference block in
/// front of the object, in the same allocation, keeping memAlloc's 16-byte alignment or the
/// class's own larger one. Not copyable by accident: a class that the design copies writes
/// an explicit copy constructor.
class qRefBase : public qBase
{
public:
    /// Largest alignment a counted class may ask for.
    static constexpr size_t MaxAlignment = 4096;

    qRefBase() = default;
    qRefBase(const qRefBase&) = delete;
    qRefBase& operator=(const qRefBase&) = delete;

    /// Null when memAlloc fails (the new-expression then yields null and constructs nothing).
    static void* operator new(size_t size) noexcept;
    /// For classes aligned beyond 16 bytes; null when allocation fails or the alignment is
    /// above MaxAlignment.
    static void* operator new(size_t size, std::align_val_t alignment) noexcept;
    static void operator delete(void* object, size_t size);
    static void operator delete(void* object, size_t size, std::align_val_t alignment);
};

/// True when T's qBase subobject starts at T's own address. ReferenceBlock::of and operator
/// new find the header just in front of that address, so a class that lists another
/// polymorphic base before its counted base cannot be counted. Probed on a T that is never
/// constructed; abstract classes cannot be probed and pass (their concrete classes are checked
/// where they are made into pointers).
template <class T> constexpr bool qBaseAtStart()
{
    static_assert(std::is_base_of_v<qBase, T>, "not a counted class");
    if constexpr (std::is_abstract_v<T>) {
        return true;
    } else {
        union Probe
        {
            T object;
            char none;
            constexpr Probe() : none(0) {}
            constexpr ~Probe() {}
        } probe;
        const qBase* base = &probe.object;
        return static_cast<const void*>(base) == static_cast<const void*>(&probe.object);
    }
}

/// The script engine's add-reference and release behaviours of every engine reference type.
void scriptAddRef(qRefBase* object);
void scriptRelease(qRefBase* object);

} // namespace qalder
