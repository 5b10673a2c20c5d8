#pragma once

#include "script/ScriptApiFrame.h"
#include "script/containers/ContainerCore.h"
#include "script/containers/ContainerIterator.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace qalder::Containers {

// The unordered stores keep each entry's hash, so that erasing and rehashing never run a
// script hash(): the standard library does so only for a hash that may throw.
static_assert(!std::is_nothrow_invocable_v<const Hash&, const Slot&>,
              "Hash must not be noexcept: the unordered stores would call it again to erase and rehash");

/// What sets and maps share: a store whose functors read the container's comparison state,
/// walked by the store's own iterators. Derived destroys one entry of the store with
/// destroyEntry, given a copy or a const reference of it; Need is what its element type must have to be looked up.
template <class Derived, class Store, Needs Need> class KeyedContainer : public ScriptContainer
{
public:
    static constexpr Needs Required = Need;

    explicit KeyedContainer(asITypeInfo* type) : ScriptContainer(type), store_(makeStore<Store>(state())) {}

    size_t count() const override { return store_.size(); }
    Position first() override { return store_.begin(); }
    Position past() override { return store_.end(); }
    bool atEnd(const Position& position) const override { return std::get<Iterator>(position) == store_.end(); }
    void advance(Position& position) override { ++std::get<Iterator>(position); }

    Derived& swapWith(Derived& other)
    {
        KeyedContainer& that = other;
        Operation operation(*this, &that);
        if (operation && &that != this) {
            // The stores' functors point at the comparison state: it changes hands with them.
            store_.swap(that.store_);
            swapState(that);
            changed();
            that.changed();
        }
        return static_cast<Derived&>(*this);
    }
    IteratorValue findIterator(const void* key)
    {
        Operation operation(*this);
        if (!operation || !has(Required, "find_iterator"))
            return ContainerIterator();
        const ElementOps::HeldArgument wanted(element(), key);
        auto it = store_.find(wanted.slot());
        // The script takes no result of a call that raised: an iterator would keep its reference.
        if (caller().failed())
            return ContainerIterator();
        return ContainerIterator(this, it, false);
    }
    int eraseIteratorRange(const IteratorValue& first, const IteratorValue& last)
    {
        return eraseBetweenIterators(*this, first, last, [this](const Position& begin, const Position& end) {
            auto from = std::get<Iterator>(begin);
            auto to = std::get<Iterator>(end);
            std::vector<Entry> removed;
            for (auto walk = from; walk != to; ++walk) {
                if (walk == store_.end()) {
                    ScriptApi::setScriptException("Invalid iterator.");
                    return 0;
                }
                removed.push_back(*walk);
            }
            store_.erase(from, to);
            if (!removed.empty())
                changed();
            for (const Entry& entry : removed)
                derived().destroyEntry(entry);
            return static_cast<int>(removed.size());
        });
    }

protected:
    using Iterator = typename Store::iterator;
    using Entry = typename Store::value_type;
    static constexpr bool Ordered = std::is_same_v<Store, SetStore> || std::is_same_v<Store, MapStore>;

    static Slot keyOf(const Entry& entry)
    {
        if constexpr (std::is_same_v<Entry, Slot>)
            return entry;
        else
            return entry.first;
    }

    void clearAll() override
    {
        Store old = makeStore<Store>(state());
        old.swap(store_);
        for (const Entry& entry : old)
            derived().destroyEntry(entry);
    }
    bool rebuild() override
    {
        Store old = makeStore<Store>(state());
        old.swap(store_);
        // What the new mode finds equal to an entry already in is dropped, once all are in.
        std::vector<Entry> dropped;
        for (auto it = old.begin(); it != old.end() && !caller().failed(); ++it) {
            if (!enterEntry(store_, store_.end(), *it))
                dropped.push_back(*it);
        }
        // A failed hash or comparison: the old store comes back whole, the new one (holding
        // some of the same elements) goes without releasing them.
        if (caller().failed()) {
            store_.swap(old);
            return false;
        }
        for (const Entry& entry : dropped)
            derived().destroyEntry(entry);
        return true;
    }
    /// Where a key is in a store of this container (its own, or one being filled), or, when it
    /// is not, where it would go.
    struct Spot
    {
        Iterator at;
        bool found;
    };
    /// An ordered store finds the key's place once, and an insert there asks only about its
    /// neighbours instead of descending the tree again.
    Spot locate(Store& store, Slot key)
    {
        if constexpr (Ordered) {
            auto it = store.lower_bound(key);
            const bool found = it != store.end() && !caller().failed() && !store.key_comp()(key, keyOf(*it));
            return {it, found};
        } else {
            auto it = store.find(key);
            return {it, it != store.end()};
        }
    }
    /// Inserts into the store, at the place locate() gave when nothing ran in between; every
    /// insert goes through here (see Comparisons::answers). True when it went in. An entry
    /// whose hash or comparison failed is placed where no lookup finds it: it is taken out
    /// again and counts as not entered (the caller still owns it).
    template <class... Args> bool enterEntry(Store& store, Iterator hint, Args&&... args)
    {
        Comparisons& comparisons = *state();
        comparisons.known = 0;
        comparisons.next = 0;
        comparisons.remembering = true;
        const size_t before = store.size();
        auto it = store.emplace_hint(hint, std::forward<Args>(args)...);
        comparisons.remembering = false;
        if (store.size() == before)
            return false;
        // The store keeps each entry's hash, so erasing by position runs no script code.
        if (caller().failed()) {
            store.erase(it);
            return false;
        }
        return true;
    }
    /// "a = b": copies of the other's entries go into a store of their own, which replaces this
    /// one only once all are in; a copy or comparison that fails leaves the container as it
    /// was. Derived enters a copy of one entry with enterCopy, false when the copy failed.
    void assignEntries(KeyedContainer& other)
    {
        Store copies = makeStore<Store>(state());
        bool copied = true;
        for (const Entry& entry : other.store_) {
            copied = derived().enterCopy(copies, entry) && !caller().failed();
            if (!copied)
                break;
        }
        if (copied) {
            store_.swap(copies);
            changed();
        }
        // The entries replaced, or the copies of a failed assignment.
        for (const Entry& entry : copies)
            derived().destroyEntry(entry);
    }
    /// Erases the entry the script iterator stands on; false (with a script exception) for one
    /// that is not a current iterator of this container, false at the end.
    bool takeAt(const IteratorValue& value)
    {
        return eraseAtIterator(*this, value, [this](const Position& position) { take(std::get<Iterator>(position)); });
    }
    void take(Iterator it)
    {
        const Entry entry = *it;
        store_.erase(it);
        changed();
        derived().destroyEntry(entry);
    }

    Store store_;

private:
    Derived& derived() { return static_cast<Derived&>(*this); }
};

} // namespace qalder::Containers
