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
template <class T, class SortFunctor = DefaultSortFunctor, class Traits = DefArrayTraits> class Array : public qRefBase
{
    static_assert(IsBitwiseMovable<T>::value,
                  "Array moves its elements bytewise: declare the type with Q_BITWISE_MOVABLE if that is safe");

public:
    Array() = default;
    explicit Array(const Traits& traits) : traits_(traits) {}
    Array(const Array& other);
    /// Takes the storage, its traits and the flags; other is left empty.
    Array(Array&& other) noexcept;
    ~Array() override;
    /// Keeps its own keep-capacity flag, like a copy.
    Array& operator=(const Array& other);
    /// Frees its own elements and storage, then takes other's storage and traits; other is
    /// left empty. Keeps its own keep-capacity flag, like a copy.
    Array& operator=(Array&& other) noexcept;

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
    /// Appends n elements whose bytes the caller writes, all at once: for plain values only
    /// (trivially copyable), each written before it is read. Returns the first. Grows as add()
    /// does, or to exactly the new count when that is not enough; fatal "Array::setCapacity: Out
    /// of Memory!" when growth fails or the count would pass 32 bits. Clears the sorted flag.
    T* addUninitialized(uint32_t n);
    /// Out-of-range indices do nothing.
    void removeAt(uint32_t index, bool shrinkAfter = false);
    /// Destroys elements from n on; fatal "Array::setCapacity: Out of Memory!" when growth fails.
    void setCapacity(uint32_t n);
    /// Destroys elements from n on and keeps the storage; n past the count does nothing.
    void truncate(uint32_t n)
    {
        if (n < count_) {
            destroyRange(n, count_);
            count_ = n;
        }
    }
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
    /// add() once the storage is full; kept out of line so that add() itself inlines.
    [[gnu::noinline]] uint32_t addGrowing(const T& element);
    void quicksort(uint32_t lo, uint32_t hi);
    void insertionSort(uint32_t lo, uint32_t hi);
    /// Bytewise: no element is copied, so a SharedPtr swap touches no reference count.
    void swapElements(uint32_t a, uint32_t b);
    void destroyRange(uint32_t from, uint32_t to);
    void copyFrom(const Array& other);
    void takeFrom(Array& other);

    [[no_unique_address]] Traits traits_{};
    T* items_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    float growthFactor_ = 1.5f;
    bool sorted_ = true;
    bool keepCapacity_ = false;
};

/// An Array holds only its storage pointer and counts, so arrays nest in arrays and maps.
template <class T, class S, class Tr> struct IsBitwiseMovable<Array<T, S, Tr>> : IsBitwiseMovable<Tr>
{
};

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

template <class T, class S, class Tr> Array<T, S, Tr>::Array(Array&& other) noexcept
    : qRefBase(), traits_(other.traits_)
{
    keepCapacity_ = other.keepCapacity_;
    takeFrom(other);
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

template <class T, class S, class Tr> Array<T, S, Tr>& Array<T, S, Tr>::operator=(Array&& other) noexcept
{
    if (this == &other)
        return *this;
    destroyRange(0, count_);
    count_ = 0;
    if (capacity_ != 0)
        traits_.release(items_);
    // The storage came from other's traits, and only they may free it.
    traits_ = other.traits_;
    takeFrom(other);
    return *this;
}

template <class T, class S, class Tr> void Array<T, S, Tr>::takeFrom(Array& other)
{
    items_ = std::exchange(other.items_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    count_ = std::exchange(other.count_, 0);
    growthFactor_ = other.growthFactor_;
    sorted_ = std::exchange(other.sorted_, true);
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
    if (count_ == capacity_) [[unlikely]]
        return addGrowing(element);
    ::new (items_ + count_) T(element);
    sorted_ = false;
    return count_++;
}

template <class T, class S, class Tr> uint32_t Array<T, S, Tr>::addGrowing(const T& element)
{
    // The element may live in our own storage: copy it before the storage moves.
    T copy(element);
    setCapacity(grownCapacity());
    ::new (items_ + count_) T(std::move(copy));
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

template <class T, class S, class Tr> T* Array<T, S, Tr>::addUninitialized(uint32_t n)
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "addUninitialized leaves elements unconstructed: plain values only");
    sorted_ = false;
    if (n > capacity_ - count_) {
        if (n > UINT32_MAX - count_)
            reportError(1, "Array::setCapacity: Out of Memory!");
        const uint32_t grown = grownCapacity();
        setCapacity(count_ + n > grown ? count_ + n : grown);
    }
    T* first = items_ + count_;
    count_ += n;
    return first;
}

template <class T, class S, class Tr> void Array<T, S, Tr>::removeAt(uint32_t index, bool shrinkAfter)
{
    if (index >= count_)
        return;
    // The element's bytes leave first and it is destroyed last, so its destructor sees a
    // consistent array.
    alignas(T) unsigned char removed[sizeof(T)];
    std::memcpy(removed, static_cast<void*>(items_ + index), sizeof(T));
    --count_;
    if (sorted_)
        std::memmove(static_cast<void*>(items_ + index), items_ + index + 1, size_t(count_ - index) * sizeof(T));
    else if (index != count_)
        std::memcpy(static_cast<void*>(items_ + index), items_ + count_, sizeof(T));
    std::launder(reinterpret_cast<T*>(removed))->~T();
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
    // Three-way partition (Bentley-McIlroy): keys equal to the pivot gather in the middle and
    // drop out, so many equal keys cost n log(distinct keys) instead of n squared. Recurse
    // into the smaller part and loop on the larger: the depth stays O(log n), which matters
    // on 1 MiB fiber stacks.
    constexpr uint32_t insertionSortBelow = 16;
    while (hi - lo >= insertionSortBelow) {
        // The pivot stays at lo during the scan. Meanwhile [lo, p] and [q, hi) hold its
        // equals, (p, i) smaller keys and (j, q) greater ones.
        swapElements(lo, lo + (hi - lo) / 2);
        const T& pivot = items_[lo];
        const int64_t last = int64_t(hi) - 1;
        int64_t i = lo;
        int64_t j = hi;
        int64_t p = lo;
        int64_t q = hi;
        for (;;) {
            while (less(items_[++i], pivot) && i != last) {
            }
            while (less(pivot, items_[--j]) && j != lo) {
            }
            // Where the scans meet, the element is not greater (j stopped on it).
            if (i == j && !less(items_[i], pivot))
                swapElements(uint32_t(++p), uint32_t(i));
            if (i >= j)
                break;
            swapElements(uint32_t(i), uint32_t(j));
            if (!less(items_[i], pivot))
                swapElements(uint32_t(++p), uint32_t(i));
            if (!less(pivot, items_[j]))
                swapElements(uint32_t(--q), uint32_t(j));
        }

        // Bring the equals from both ends to the middle: [lo, j] is smaller, [i, hi) greater.
        i = j + 1;
        for (int64_t k = lo; k <= p; ++k)
            swapElements(uint32_t(k), uint32_t(j--));
        for (int64_t k = last; k >= q; --k)
            swapElements(uint32_t(k), uint32_t(i++));
        auto smallerEnd = uint32_t(j + 1);
        auto greaterBegin = uint32_t(i);
        if (smallerEnd - lo < hi - greaterBegin) {
            quicksort(lo, smallerEnd);
            lo = greaterBegin;
        } else {
            quicksort(greaterBegin, hi);
            hi = smallerEnd;
        }
    }
    insertionSort(lo, hi);
}

template <class T, class S, class Tr> void Array<T, S, Tr>::insertionSort(uint32_t lo, uint32_t hi)
{
    for (uint32_t i = lo + 1; i < hi; ++i) {
        if (!less(items_[i], items_[i - 1]))
            continue;
        alignas(T) unsigned char moving[sizeof(T)];
        std::memcpy(moving, static_cast<void*>(items_ + i), sizeof(T));
        const T& value = *std::launder(reinterpret_cast<const T*>(moving));
        uint32_t to = i - 1;
        while (to > lo && less(value, items_[to - 1]))
            --to;
        std::memmove(static_cast<void*>(items_ + to + 1), items_ + to, size_t(i - to) * sizeof(T));
        std::memcpy(static_cast<void*>(items_ + to), moving, sizeof(T));
    }
}

template <class T, class S, class Tr> void Array<T, S, Tr>::swapElements(uint32_t a, uint32_t b)
{
    if (a == b)
        return;
    alignas(T) unsigned char temporary[sizeof(T)];
    std::memcpy(temporary, static_cast<void*>(items_ + a), sizeof(T));
    std::memcpy(static_cast<void*>(items_ + a), items_ + b, sizeof(T));
    std::memcpy(static_cast<void*>(items_ + b), temporary, sizeof(T));
}

template <class T, class S, class Tr> void Array<T, S, Tr>::destroyRange(uint32_t from, uint32_t to)
{
    if constexpr (!std::is_trivially_destructible_v<T>) {
        for (uint32_t i = from; i < to; ++i)
            items_[i].~T();
    }
}

} // namespace qalder
