/*
 * Implements a growable buffer of Slots that treats each element as raw bytes. It grows with
 * realloc and shifts elements with memmove, so it runs no element constructors or destructors.
 * Releasing what the slots refer to is the owner's job; the destructor frees only the buffer.
 * Copying is disabled, and swap exchanges whole buffers.
 */
#pragma once

#include "script/ElementOps.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace qalder::Containers {

/// The store of Vector<T>: stored elements are plain bytes, so the buffer grows with realloc,
/// which large blocks extend in place instead of copying (the script array grows the same way).
class SlotVector
{
public:
    using Slot = ElementOps::Slot;
    using value_type = Slot;
    using iterator = Slot*;
    using const_iterator = const Slot*;

    SlotVector() = default;
    // Builds the buffer by appending each slot of the range in turn.
    template <class Iterator> SlotVector(Iterator first, Iterator last)
    {
        for (; first != last; ++first)
            push_back(*first);
    }
    ~SlotVector() { std::free(data_); }
    SlotVector(const SlotVector&) = delete;
    SlotVector& operator=(const SlotVector&) = delete;

    Slot* begin() { return data_; }
    Slot* end() { return data_ + size_; }
    const Slot* begin() const { return data_; }
    const Slot* end() const { return data_ + size_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    Slot& operator[](size_t index) { return data_[index]; }
    Slot& front() { return data_[0]; }
    // front and back do no empty check; Sequence tests nonEmpty before calling them.
    Slot& back() { return data_[size_ - 1]; }

    void reserve(size_t count)
    {
        if (count <= capacity_)
            return;
        // realloc on a null buffer allocates a new one. On failure the old buffer, size and
        // capacity are kept, and bad_alloc is thrown.
        auto* grown = static_cast<Slot*>(std::realloc(data_, count * sizeof(Slot)));
        if (grown == nullptr)
            throw std::bad_alloc();
        data_ = grown;
        capacity_ = count;
    }
    void push_back(Slot slot)
    {
        // Capacity grows 0 to 8, then doubles: 8 to 16, 16 to 32.
        if (size_ == capacity_)
            reserve(capacity_ < 8 ? 8 : capacity_ * 2);
        data_[size_++] = slot;
    }
    void pop_back() { --size_; }
    Slot* insert(Slot* at, Slot slot)
    {
        // The index is taken before reserve, because growing may move the buffer and leave at
        // pointing into freed memory.
        const size_t index = static_cast<size_t>(at - data_);
        if (size_ == capacity_)
            reserve(capacity_ < 8 ? 8 : capacity_ * 2);
        // Shifts the tail right by one slot; inserting at the end moves zero bytes.
        std::memmove(data_ + index + 1, data_ + index, (size_ - index) * sizeof(Slot));
        data_[index] = slot;
        ++size_;
        return data_ + index;
    }
    Slot* erase(Slot* at) { return erase(at, at + 1); }
    Slot* erase(Slot* first, Slot* last)
    {
        // Shifts the tail left over the removed range; the returned pointer now addresses the
        // first element after that range.
        std::memmove(first, last, static_cast<size_t>(end() - last) * sizeof(Slot));
        size_ -= static_cast<size_t>(last - first);
        return first;
    }
    void swap(SlotVector& other)
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    Slot* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace qalder::Containers
