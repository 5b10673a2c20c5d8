#pragma once

#include "core/BitwiseMovable.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/RefBase.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace qalder {

/// The element type's own order: addresses for pointers, operator< otherwise.
struct DefaultSortFunctor
{
    template <class T> bool operator()(const T& a, const T& b) const
    {
        if constexpr (std::is_pointer_v<T>)
            return std::less<T>()(a, b);
        else
            return a < b;
    }
};

/// Array storage from the engine allocator.
struct DefArrayTraits
{
    void* reallocate(void* items, size_t oldBytes, size_t newBytes) { return memRealloc(items, oldBytes, newBytes); }
    void release(void* items) { memFree(items); }
};

/// The engine's growable array: grows to max(10, capacity x 1.5); a sorted flag selects binary
/// search over a linear scan; removal keeps order only while sorted. Owned by one thread.
template <class T, class SortFunctor = DefaultSortFunctor, class Traits = DefArrayTraits>
class Array : public qRefBase
{
    static_assert(IsBitwiseMovable<T>::value,
                  "Array moves its elements bytewise: declare the type with Q_BITWISE_MOVABLE if that is safe");

public:
    Array() = default;
    explicit Array(const Traits& traits) : traits_(traits) {}
    Array(const Array& other);
    ~Array() override;
    Array& operator=(const Array& other);

    /// Fatal "Array index out of range!" when index >= count.
    T& operator[](uint32_t index);
    const T& operator[](uint32_t index) const;

    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    bool isEmpty() const { return count_ == 0; }
    bool isSorted() const { return sorted_; }
    void setSorted(bool sorted) { sorted_ = sorted; }
    bool keepsCapacity() const { return keepCapacity_; }
    void setKeepCapacity(bool keep) { keepCapacity_ = keep; }
    float growthFactor() const { return growthFactor_; }
    T* items() { return items_; }
    const T* items() const { return items_; }
    Traits& traits() { return traits_; }

    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

    /// Appends a copy; returns its index. Clears the sorted flag.
    uint32_t add(const T& element);
    void append(const Array& other);
    /// Out-of-range indices do nothing.
    void removeAt(uint32_t index, bool shrinkAfter = false);
    /// Destroys elements from n on; fatal "Array::setCapacity: Out of Memory!" when growth fails.
    void setCapacity(uint32_t n);
    void shrink();
    /// Destroys every element and frees the storage.
    void clear() { setCapacity(0); }
    /// Index of an element equal to value (neither less nor greater); count when absent.
    uint32_t find(const T& value) const;
    /// Sorts [from, to) and sets the sorted flag; ranges of 0 or 1 elements change nothing.
    void sort(uint32_t from, uint32_t to);
    void sort() { sort(0, count_); }

protected:
    bool less(const T& a, const T& b) const { return SortFunctor()(a, b); }
    /// The index at which storage grows: max(10, trunc(capacity x growth)).
    uint32_t grownCapacity() const
    {
        auto grown = static_cast<uint32_t>(static_cast<float>(capacity_) * growthFactor_);
        return grown > 10 ? grown : 10;
    }
    void growForOneMore()
    {
        if (count_ == capacity_)
            setCapacity(grownCapacity());
    }
    void quicksort(uint32_t lo, uint32_t hi);
    void swapElements(uint32_t a, uint32_t b);
    void destroyRange(uint32_t from, uint32_t to);
    void copyFrom(const Array& other);

    [[no_unique_address]] Traits traits_{};
    T* items_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    float growthFactor_ = 1.5f;
    bool sorted_ = true;
    bool keepCapacity_ = false;
};

/// An Array holds only its storage pointer and counts, so arrays nest in arrays and maps.
template <class T, class S, class Tr> struct IsBitwiseMovable<Array<T, S, Tr>> : IsBitwiseMovable<Tr> {};

template <class T, class S, class Tr> Array<T, S, Tr>::Array(const Array& other) : qRefBase(), traits_(other.traits_)
{
    growthFactor_ = other.growthFactor_;
    sorted_ = other.sorted_;
    keepCapacity_ = other.keepCapacity_;
    if (other.count_ != 0) {
        setCapacity(other.count_);
        copyFrom(other);
    }
}

template <class T, class S, class Tr> Array<T, S, Tr>::~Array()
{
    destroyRange(0, count_);
    count_ = 0;
    if (capacity_ != 0)
        traits_.release(items_);
}

template <class T, class S, class Tr> Array<T, S, Tr>& Array<T, S, Tr>::operator=(const Array& other)
{
    if (this == &other)
        return *this;
    // Surplus elements die here, and the copy then fills a clean range.
    destroyRange(0, count_);
    count_ = 0;
    if (capacity_ < other.count_)
        setCapacity(other.count_);
    sorted_ = other.sorted_;
    growthFactor_ = other.growthFactor_;
    copyFrom(other);
    return *this;
}

template <class T, class S, class Tr> void Array<T, S, Tr>::copyFrom(const Array& other)
{
    for (uint32_t i = 0; i < other.count_; ++i) {
        ::new (items_ + i) T(other.items_[i]);
        count_ = i + 1;
    }
}

template <class T, class S, class Tr> T& Array<T, S, Tr>::operator[](uint32_t index)
{
    if (index >= count_)
        reportError(1, "Array index out of range!");
    return items_[index];
}

template <class T, class S, class Tr> const T& Array<T, S, Tr>::operator[](uint32_t index) const
{
    if (index >= count_)
        reportError(1, "Array index out of range!");
    return items_[index];
}

template <class T, class S, class Tr> uint32_t Array<T, S, Tr>::add(const T& element)
{
    if (count_ == capacity_) {
        // The element may live in our own storage: copy it before the storage moves.
        T copy(element);
        setCapacity(grownCapacity());
        ::new (items_ + count_) T(std::move(copy));
    } else {
        ::new (items_ + count_) T(element);
    }
    sorted_ = false;
    return count_++;
}

template <class T, class S, class Tr> void Array<T, S, Tr>::append(const Array& other)
{
    if (&other == this) {
        Array copy(other);
        append(copy);
        return;
    }
    sorted_ = false;
    if (other.count_ == 0)
        return;
    if (count_ + other.count_ > capacity_)
        setCapacity(count_ + other.count_);
    for (uint32_t i = 0; i < other.count_; ++i) {
        ::new (items_ + count_) T(other.items_[i]);
        ++count_;
    }
}

template <class T, class S, class Tr> void Array<T, S, Tr>::removeAt(uint32_t index, bool shrinkAfter)
{
    if (index >= count_)
        return;
    --count_;
    if (sorted_) {
        for (uint32_t i = index; i < count_; ++i)
            items_[i] = items_[i + 1];
    } else if (index != count_) {
        items_[index] = items_[count_];
    }
    items_[count_].~T();
    if (shrinkAfter)
        shrink();
}

template <class T, class S, class Tr> void Array<T, S, Tr>::setCapacity(uint32_t n)
{
    if (n < count_) {
        destroyRange(n, count_);
        count_ = n;
    }
    if (n == 0) {
        if (capacity_ != 0)
            traits_.release(items_);
        items_ = nullptr;
        capacity_ = 0;
        return;
    }
    if (n == capacity_)
        return;
    void* grown = traits_.reallocate(items_, size_t(capacity_) * sizeof(T), size_t(n) * sizeof(T));
    if (grown == nullptr)
        reportError(1, "Array::setCapacity: Out of Memory!");
    items_ = static_cast<T*>(grown);
    capacity_ = n;
}

template <class T, class S, class Tr> void Array<T, S, Tr>::shrink()
{
    if (keepCapacity_)
        return;
    if (count_ == 0) {
        setCapacity(0);
        return;
    }
    auto target = static_cast<uint32_t>(static_cast<float>(count_) * growthFactor_);
    auto limit = static_cast<uint32_t>(static_cast<float>(capacity_) / growthFactor_);
    if (target <= limit && capacity_ > 10)
        setCapacity(target > 10 ? target : 10);
}

template <class T, class S, class Tr> uint32_t Array<T, S, Tr>::find(const T& value) const
{
    if (sorted_) {
        // Signed bounds: an empty array or a value below the first element ends the search
        // instead of wrapping hi below zero.
        int64_t lo = 0;
        int64_t hi = int64_t(count_) - 1;
        while (lo <= hi) {
            int64_t mid = (lo + hi) / 2;
            if (less(items_[mid], value))
                lo = mid + 1;
            else if (!less(value, items_[mid]))
                return static_cast<uint32_t>(mid);
            else
                hi = mid - 1;
        }
        return count_;
    }
    for (uint32_t i = 0; i < count_; ++i) {
        if (!less(items_[i], value) && !less(value, items_[i]))
            return i;
    }
    return count_;
}

template <class T, class S, class Tr> void Array<T, S, Tr>::sort(uint32_t from, uint32_t to)
{
    if (to > count_)
        to = count_;
    if (to <= from || to - from < 2)
        return;
    quicksort(from, to);
    sorted_ = true;
}

template <class T, class S, class Tr> void Array<T, S, Tr>::quicksort(uint32_t lo, uint32_t hi)
{
    // Recurse into the smaller part and loop on the larger: the depth stays O(log n) even for
    // many equal keys, which matters on 1 MiB fiber stacks.
    while (hi - lo >= 2) {
        uint32_t pivot = lo + (hi - lo) / 2;
        swapElements(pivot, hi - 1);
        uint32_t store = lo;
        for (uint32_t i = lo; i + 1 < hi; ++i) {
            if (less(items_[i], items_[hi - 1])) {
                swapElements(i, store);
                ++store;
            }
        }
        swapElements(store, hi - 1);
        if (store - lo < hi - store - 1) {
            quicksort(lo, store);
            lo = store + 1;
        } else {
            quicksort(store + 1, hi);
            hi = store;
        }
    }
}

template <class T, class S, class Tr> void Array<T, S, Tr>::swapElements(uint32_t a, uint32_t b)
{
    if (a == b)
        return;
    T temporary(items_[a]);
    items_[a] = items_[b];
    items_[b] = temporary;
}

template <class T, class S, class Tr> void Array<T, S, Tr>::destroyRange(uint32_t from, uint32_t to)
{
    if constexpr (!std::is_trivially_destructible_v<T>) {
        for (uint32_t i = from; i < to; ++i)
            items_[i].~T();
    }
}

} // namespace qalder
