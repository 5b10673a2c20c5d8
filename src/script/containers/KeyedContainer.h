#pragma once

#include "script/ScriptApiFrame.h"
#include "script/containers/ContainerCore.h"
#include "script/containers/ContainerIterator.h"

#include <utility>
#include <vector>

namespace qalder::Containers {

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
        auto it = store_.find(element().view(key));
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

    void clearAll() override
    {
        Store old = makeStore<Store>(state());
        old.swap(store_);
        for (const Entry& entry : old)
            derived().destroyEntry(entry);
    }
    void rebuild() override
    {
        Store old = makeStore<Store>(state());
        old.swap(store_);
        // What the new mode finds equal to an entry already in is dropped.
        for (const Entry& entry : old) {
            if (!enterEntry(entry).second)
                derived().destroyEntry(entry);
        }
    }
    /// Inserts into the store; every insert goes through here (see Comparisons::answers).
    template <class... Args> auto enterEntry(Args&&... args)
    {
        Comparisons& comparisons = *state();
        comparisons.known = 0;
        comparisons.next = 0;
        comparisons.remembering = true;
        auto result = store_.emplace(std::forward<Args>(args)...);
        comparisons.remembering = false;
        return result;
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
