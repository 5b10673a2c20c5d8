/*
 * Implements Set and Unordered_set as one template on KeyedContainer, which holds the store and
 * supplies the shared keyed operations. Set requires its element type to be ordered and
 * Unordered_set requires it to be hashable; every script-facing call checks that capability with
 * has before touching the store. The base reaches back into this class through the private hooks
 * enterCopy and destroyEntry. Lookups run the element's comparison or hash, which can be script
 * code, so each result is used only when the caller has not failed.
 */
#include "script/containers/Sets.h"

#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"
#include "script/containers/ContainerIterator.h"
#include "script/containers/KeyedContainer.h"

#include <type_traits>

namespace qalder::Containers {

namespace {

/// Set and Unordered_set.
template <class Store> class SetContainer final
    : public KeyedContainer<SetContainer<Store>, Store, std::is_same_v<Store, SetStore> ? Needs::Order : Needs::Hash>
{
    using Base = KeyedContainer<SetContainer, Store, std::is_same_v<Store, SetStore> ? Needs::Order : Needs::Hash>;
    // Lets the base call the private hooks enterCopy and destroyEntry.
    friend Base;
    using Base::Required;
    using Base::store_;
    using typename Base::Iterator;

public:
    explicit SetContainer(asITypeInfo* type) : Base(type) {}
    ~SetContainer() override { this->clearAll(); }

    // A set iterator yields a const element; the cast returns its slot as a writable Slot* for the
    // iterator interface.
    Slot* valueAt(const Position& position) override { return const_cast<Slot*>(&*std::get<Iterator>(position)); }

    void assign(SetContainer* other)
    {
        // Holds the source too: an element copy is script code that could change or drop it.
        ScriptContainer::Operation operation(*this, other);
        if (!operation || other == nullptr || other == this || !this->has(Required, "opAssign"))
            return;
        this->assignEntries(*other);
    }

    void insert(const void* value)
    {
        ScriptContainer::Operation operation(*this);
        if (!operation || !this->has(Required, "insert"))
            return;
        const ElementOps::HeldArgument wanted(this->element(), value);
        // The argument is held, and enter copies it only when no equal element is already stored.
        enter(store_, wanted.slot());
    }
    bool eraseValue(const void* value)
    {
        ScriptContainer::Operation operation(*this);
        if (!operation || !this->has(Required, "erase"))
            return false;
        const ElementOps::HeldArgument wanted(this->element(), value);
        // find runs the element's comparison or hash; a failure there removes nothing and returns
        // false.
        auto it = store_.find(wanted.slot());
        if (it == store_.end() || this->caller().failed())
            return false;
        this->take(it);
        return true;
    }
    // Returns 1 when the base accepted the iterator and removed its element, and 0 otherwise.
    int eraseIterator(const IteratorValue& value) { return this->takeAt(value) ? 1 : 0; }
    bool contains(const void* value) { return countValue(value) > 0; }
    int countValue(const void* value)
    {
        ScriptContainer::Operation operation(*this);
        if (!operation || !this->has(Required, "contains"))
            return 0;
        const ElementOps::HeldArgument wanted(this->element(), value);
        // Elements are unique, so the count is only ever 0 or 1.
        return store_.find(wanted.slot()) != store_.end() && !this->caller().failed() ? 1 : 0;
    }

private:
    void destroyEntry(Slot slot)
    {
        this->caller().pause();
        this->element().destroy(slot);
    }
    /// Adds a copy of the element to the store unless an equal one is in; false when the copy
    /// failed.
    bool enter(Store& into, Slot value)
    {
        const auto spot = this->locate(into, value);
        if (spot.found || this->caller().failed())
            return true;
        Slot slot;
        this->caller().pause();
        if (!this->element().copySlot(value, slot))
            return false;
        if (!this->enterEntry(into, spot.at, slot))
            destroyEntry(slot);
        else if (&into == &store_)
            this->changed();
        return true;
    }
    bool enterCopy(Store& into, Slot value) { return enter(into, value); }
};

template <class Store> void registerSet(asIScriptEngine* engine, const char* kind)
{
    using C = SetContainer<Store>;
    const Names names{std::string(kind) + "<T>", std::string(kind) + "_iterator<T>"};
    registerIterator(engine, names.iterator, names.container, "T", true, false);
    const ScriptApi::TypeBinder r(engine, names.container.c_str());
    const std::string& it = names.iterator;
    registerCommonMembers<C>(r, names);
    r.method("void insert(const T&in)", &C::insert);
    r.method("bool erase(const T&in)", &C::eraseValue);
    r.method(("int erase(const " + it + "&in)").c_str(), &C::eraseIterator);
    r.method(("int erase(const " + it + "&in, const " + it + "&in)").c_str(), &C::eraseIteratorRange);
    r.method((it + " find_iterator(const T&in)").c_str(), &C::findIterator);
    // find and find_iterator are two names for the same lookup.
    r.method((it + " find(const T&in)").c_str(), &C::findIterator);
    r.method("bool contains(const T&in)", &C::contains);
    r.method("int count(const T&in)", &C::countValue);
}

} // namespace

void registerSets(asIScriptEngine* engine)
{
    registerSet<SetStore>(engine, "Set");
    registerSet<UnorderedSetStore>(engine, "Unordered_set");
}

} // namespace qalder::Containers
