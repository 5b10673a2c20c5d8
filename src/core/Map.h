#pragma once

#include "core/Array.h"
#include "core/String.h"

#include <cstring>

namespace qalder {

/// A key and its value, stored by value in a Map's storage.
template <class K, class V> struct qPair
{
    K key;
    V value;
};
template <class K, class V> struct IsBitwiseMovable<qPair<K, V>>
    : std::bool_constant<IsBitwiseMovable<K>::value && IsBitwiseMovable<V>::value>
{
};

/// Orders map entries by the key's own order (DefaultSortFunctor on the keys).
struct MapSortFunctor
{
    template <class K> static bool keyLess(const K& a, const K& b) { return DefaultSortFunctor()(a, b); }
    template <class K, class V> bool operator()(const qPair<K, V>& a, const qPair<K, V>& b) const
    {
        return keyLess(a.key, b.key);
    }
};

/// Orders String keys without regard to case: file extensions and resource ids.
struct FoldCaseStringMapSortFunctor
{
    static bool keyLess(const String& a, const String& b) { return a.compare(b, false) < 0; }
    template <class V> bool operator()(const qPair<String, V>& a, const qPair<String, V>& b) const
    {
        return keyLess(a.key, b.key);
    }
};

/// The engine's ordered map: an Array of qPairs with unique keys. Lookups binary-search while
/// sorted and scan otherwise; inserting a new key appends and clears the sorted flag, and the
/// next insert sorts again. Owned by one thread.
template <class K, class V, class SortFunctor = MapSortFunctor, class Traits = DefArrayTraits> class Map
    : public Array<qPair<K, V>, SortFunctor, Traits>
{
    using Base = Array<qPair<K, V>, SortFunctor, Traits>;

public:
    using Pair = qPair<K, V>;
    using Base::Base;

    /// Inserts or overwrites; returns the entry.
    Pair& insert(const K& key, const V& value);
    /// As insert, but a new key goes to its place in order and the map stays sorted, so that
    /// finds between inserts binary-search; costs a move of the entries after it.
    Pair& insertInOrder(const K& key, const V& value);
    /// Index of the key; count when absent.
    uint32_t find(const K& key) const;
    bool contains(const K& key) const { return find(key) != this->count_; }
    /// The value of the key, inserting a default value when absent.
    V& getOrInsert(const K& key);

    /// Fatal "Map index out of range!" when index >= count.
    Pair& operator[](uint32_t index) { return this->items_[checked(index)]; }
    const Pair& operator[](uint32_t index) const { return this->items_[checked(index)]; }
    V& valueAt(uint32_t index) { return (*this)[index].value; }
    const V& valueAt(uint32_t index) const { return (*this)[index].value; }
    const K& keyAt(uint32_t index) const { return (*this)[index].key; }

    /// Removes the key's entry when present; true when there was one.
    bool remove(const K& key, bool shrinkAfter = false)
    {
        uint32_t index = find(key);
        if (index == this->count_)
            return false;
        this->removeAt(index, shrinkAfter);
        return true;
    }

private:
    uint32_t checked(uint32_t index) const
    {
        if (index >= this->count_)
            reportError(1, "Map index out of range!");
        return index;
    }
    static bool keyLess(const K& a, const K& b) { return SortFunctor::keyLess(a, b); }
    /// Binary search that works whatever the sorted flag says (the caller knows it is sorted).
    uint32_t binarySearch(const K& key) const;
};

template <class K, class V, class S, class Tr> struct IsBitwiseMovable<Map<K, V, S, Tr>> : IsBitwiseMovable<Tr>
{
};

template <class K, class V, class S, class Tr> uint32_t Map<K, V, S, Tr>::binarySearch(const K& key) const
{
    int64_t lo = 0;
    int64_t hi = int64_t(this->count_) - 1;
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        const K& probe = this->items_[mid].key;
        if (keyLess(probe, key))
            lo = mid + 1;
        else if (!keyLess(key, probe))
            return static_cast<uint32_t>(mid);
        else
            hi = mid - 1;
    }
    return this->count_;
}

template <class K, class V, class S, class Tr> uint32_t Map<K, V, S, Tr>::find(const K& key) const
{
    if (this->sorted_)
        return binarySearch(key);
    for (uint32_t i = 0; i < this->count_; ++i) {
        const K& probe = this->items_[i].key;
        if (!keyLess(probe, key) && !keyLess(key, probe))
            return i;
    }
    return this->count_;
}

template <class K, class V, class S, class Tr> qPair<K, V>& Map<K, V, S, Tr>::insert(const K& key, const V& value)
{
    if (!this->sorted_)
        this->sort();
    // sort() leaves the flag alone for 0 or 1 entries; those are sorted anyway.
    this->sorted_ = true;
    uint32_t index = binarySearch(key);
    if (index != this->count_) {
        Pair& entry = this->items_[index];
        entry.key = key;
        entry.value = value;
        return entry;
    }
    // Copy before growing: key or value may live in our own storage.
    Pair pair{key, value};
    this->growForOneMore();
    ::new (this->items_ + this->count_) Pair(std::move(pair));
    this->sorted_ = false;
    return this->items_[this->count_++];
}

template <class K, class V, class S, class Tr>
qPair<K, V>& Map<K, V, S, Tr>::insertInOrder(const K& key, const V& value)
{
    if (!this->sorted_)
        this->sort();
    this->sorted_ = true;
    // The first entry not below the key.
    uint32_t lo = 0;
    uint32_t hi = this->count_;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (keyLess(this->items_[mid].key, key))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo != this->count_ && !keyLess(key, this->items_[lo].key)) {
        Pair& entry = this->items_[lo];
        entry.key = key;
        entry.value = value;
        return entry;
    }
    // Copy before growing: key or value may live in our own storage.
    Pair pair{key, value};
    this->growForOneMore();
    std::memmove(static_cast<void*>(this->items_ + lo + 1), this->items_ + lo,
                 size_t(this->count_ - lo) * sizeof(Pair));
    ::new (this->items_ + lo) Pair(std::move(pair));
    ++this->count_;
    return this->items_[lo];
}

template <class K, class V, class S, class Tr> V& Map<K, V, S, Tr>::getOrInsert(const K& key)
{
    uint32_t index = find(key);
    if (index != this->count_)
        return this->items_[index].value;
    return insert(key, V()).value;
}

} // namespace qalder
