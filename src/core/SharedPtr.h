#pragma once

#include "core/Error.h"
#include "core/Memory.h"
#include "core/RefBase.h"

#include <type_traits>
#include <utility>

namespace qalder {

template <class T> class SharedPtr;

/// Weak smart pointer: one weak count of the object's reference block. Locking never revives
/// an object whose strong count has reached 0.
template <class T> class WeakPtr
{
public:
    WeakPtr() = default;
    WeakPtr(const WeakPtr& other) : block_(other.block_) { acquire(); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>> WeakPtr(const WeakPtr<U>& other)
        : block_(other.block())
    {
        acquire();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>> WeakPtr(const SharedPtr<U>& other)
        : block_(other.block())
    {
        acquire();
    }
    /// A weak reference to an object made by qRefBase::operator new that may hold no strong
    /// one yet (handed out raw for its first owner to take): it reads as expired until then.
    explicit WeakPtr(T* object)
    {
        if (object == nullptr)
            return;
        block_ = ReferenceBlock::of(static_cast<const qBase*>(object));
        acquire();
    }
    ~WeakPtr() { release(); }

    WeakPtr& operator=(const WeakPtr& other)
    {
        if (this == &other)
            return *this;
        ReferenceBlock* old = block_;
        block_ = other.block_;
        acquire();
        if (old)
            ReferenceBlock::releaseWeakAndFree(old);
        return *this;
    }
    template <class U> WeakPtr& operator=(const SharedPtr<U>& other) { return *this = WeakPtr(other); }

    /// The object while its strong count is not 0, else null. For a value that stays valid,
    /// lock() into a SharedPtr.
    T* get() const
    {
        if (block_ == nullptr || ReferenceBlock::strongOf(block_->count.load(std::memory_order_acquire)) == 0)
            return nullptr;
        return static_cast<T*>(block_->object.load(std::memory_order_acquire));
    }
    SharedPtr<T> lock() const { return SharedPtr<T>(*this); }
    /// Reads the block only: a racing destruction may be under way, so no cast to T.
    bool expired() const
    {
        return block_ == nullptr || ReferenceBlock::strongOf(block_->count.load(std::memory_order_acquire)) == 0 ||
               block_->object.load(std::memory_order_acquire) == nullptr;
    }
    void reset()
    {
        if (block_)
            ReferenceBlock::releaseWeakAndFree(std::exchange(block_, nullptr));
    }

    ReferenceBlock* block() const { return block_; }

private:
    void acquire()
    {
        if (block_)
            ReferenceBlock::acquireWeak(block_);
    }
    void release() { reset(); }

    ReferenceBlock* block_ = nullptr;
};

/// Strong smart pointer: one strong and one weak count of the object's reference block.
/// Pointers to base and derived classes share the block.
template <class T> class SharedPtr
{
public:
    SharedPtr() = default;
    SharedPtr(std::nullptr_t) {}
    /// From an object made by qRefBase::operator new; null gives an empty pointer.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>> explicit SharedPtr(U* object)
    {
        static_assert(qBaseAtStart<U>(), "the counted base must come first: its header sits in front of the object");
        if (object == nullptr)
            return;
        block_ = ReferenceBlock::of(static_cast<const qBase*>(object));
        ReferenceBlock::acquireStrong(block_);
    }
    SharedPtr(const SharedPtr& other) : block_(other.block_)
    {
        if (block_)
            ReferenceBlock::acquireStrong(block_);
    }
    SharedPtr(SharedPtr&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>> SharedPtr(const SharedPtr<U>& other)
        : block_(other.block())
    {
        if (block_)
            ReferenceBlock::acquireStrong(block_);
    }
    /// Locks a weak pointer: empty when its object is gone or being destroyed.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    explicit SharedPtr(const WeakPtr<U>& weak)
    {
        ReferenceBlock* block = weak.block();
        if (block && ReferenceBlock::tryAcquireStrong(block)) {
            block_ = block;
            if (block_->object.load(std::memory_order_acquire) == nullptr)
                reset();
        }
    }
    ~SharedPtr() { reset(); }

    /// Takes an object that memAlloc placed (not made by qRefBase::operator new): it gets a
    /// separate block, and its storage goes back through memFree with the last reference.
    static SharedPtr adopt(T* object)
    {
        static_assert(qBaseAtStart<T>(), "the counted base must come first: its storage is freed through it");
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "memAlloc storage is not aligned enough");
        SharedPtr result;
        if (object)
            result.block_ = ReferenceBlock::adopt(object);
        return result;
    }

    SharedPtr& operator=(const SharedPtr& other)
    {
        // Acquire before release: `p = p->next` must not free the source under us.
        ReferenceBlock* incoming = other.get() ? other.block_ : nullptr;
        if (incoming == block_ && incoming)
            return *this;
        if (incoming)
            ReferenceBlock::acquireStrong(incoming);
        ReferenceBlock* old = std::exchange(block_, incoming);
        if (old)
            ReferenceBlock::releaseStrongAndWeak(old);
        return *this;
    }
    SharedPtr& operator=(SharedPtr&& other) noexcept
    {
        if (this != &other) {
            ReferenceBlock* old = std::exchange(block_, std::exchange(other.block_, nullptr));
            if (old)
                ReferenceBlock::releaseStrongAndWeak(old);
        }
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SharedPtr& operator=(const SharedPtr<U>& other)
    {
        return *this = SharedPtr(other);
    }
    SharedPtr& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    void reset()
    {
        if (block_)
            ReferenceBlock::releaseStrongAndWeak(std::exchange(block_, nullptr));
    }

    /// The live object or null.
    T* get() const
    {
        if (block_ == nullptr || ReferenceBlock::strongOf(block_->count.load(std::memory_order_acquire)) == 0)
            return nullptr;
        return static_cast<T*>(block_->object.load(std::memory_order_acquire));
    }
    T* operator->() const { return checked(); }
    T& operator*() const { return *checked(); }
    explicit operator bool() const { return get() != nullptr; }

    template <class U> bool operator==(const SharedPtr<U>& other) const { return get() == other.get(); }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool operator==(const T* other) const { return get() == other; }
    /// Null sorts before any live object; live objects by address.
    template <class U> bool operator<(const SharedPtr<U>& other) const
    {
        return reinterpret_cast<uintptr_t>(get()) < reinterpret_cast<uintptr_t>(other.get());
    }

    ReferenceBlock* block() const { return block_; }
    /// Another strong reference on a block whose object is known to be a T.
    static SharedPtr fromBlock(ReferenceBlock* block)
    {
        SharedPtr result;
        if (block && ReferenceBlock::tryAcquireStrong(block))
            result.block_ = block;
        return result;
    }

private:
    T* checked() const
    {
        T* object = get();
        if (object == nullptr)
            reportError(1, "Cannot dereference smartpointer: Contained pointer is NULL");
        return object;
    }

    ReferenceBlock* block_ = nullptr;
};

/// Cast between engine pointer types sharing one block; empty when the object is not a U.
template <class U, class T> SharedPtr<U> dynamicPointerCast(const SharedPtr<T>& pointer)
{
    return dynamic_cast<U*>(pointer.get()) ? SharedPtr<U>::fromBlock(pointer.block()) : SharedPtr<U>();
}
template <class U, class T> SharedPtr<U> staticPointerCast(const SharedPtr<T>& pointer)
{
    return SharedPtr<U>::fromBlock(pointer.block());
}

/// A counted object of a class that is not a qRefBase (a Shape, say): made in memAlloc storage
/// and adopted, so the last reference frees it through memFree.
template <class T, class... Args> SharedPtr<T> makeAdopted(Args&&... args)
{
    void* storage = memAlloc(sizeof(T));
    if (storage == nullptr)
        reportError(1, "Out of memory!");
    T* object;
    try {
        object = ::new (storage) T(std::forward<Args>(args)...);
    } catch (...) {
        memFree(storage);
        throw;
    }
    return SharedPtr<T>::adopt(object);
}

} // namespace qalder
