/*
 * Implements the script types Map<K,V> and Unordered_map<K,V> as one template over the store,
 * built on KeyedContainer. An entry's first slot holds the key, managed through element(), and its
 * second holds the value, managed through the mapped type. Every script-facing member opens an
 * Operation and checks the needed order or hash support first. After any call that can run a
 * script comparison or hash, it checks caller().failed() before using the result. Inserts go
 * through locate() and then place(), and reads of a missing key return a default kept in missing_.
 */
#include "script/containers/Maps.h"

#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"
#include "script/containers/ContainerIterator.h"
#include "script/containers/KeyedContainer.h"

#include <type_traits>

namespace qalder::Containers {

namespace {

/// Map and Unordered_map.
template <class Store> class MapContainer final
    : public KeyedContainer<MapContainer<Store>, Store, std::is_same_v<Store, MapStore> ? Needs::Order : Needs::Hash>
{
    using Base = KeyedContainer<MapContainer, Store, std::is_same_v<Store, MapStore> ? Needs::Order : Needs::Hash>;
    friend Base;
    using Base::Required;
    using Base::store_;
    using typename Base::Entry;
    using typename Base::Iterator;

public:
    explicit MapContainer(asITypeInfo* type) : Base(type) {}
    ~MapContainer() override
    {
        // Every entry is destroyed before the default value kept for missing lookups is released.
        this->clearAll();
        values().destroy(missing_);
    }

    Slot* valueAt(const Position& position) override { return &std::get<Iterator>(position)->second; }
    // The const is cast away only to hand the iterator an address. Scripts see the key through a
    // const reference.
    Slot* keyAt(const Position& position) override { return const_cast<Slot*>(&std::get<Iterator>(position)->first); }

    void assign(MapContainer* other)
    {
        // Holds the source too: an element copy is script code that could change or drop it.
        ScriptContainer::Operation operation(*this, other);
        // Null and self-assignment do nothing.
        if (!operation || other == nullptr || other == this || !this->has(Required, "opAssign"))
            return;
        this->assignEntries(*other);
    }
    /// An existing key keeps its value.
    void insert(const void* key, const void* value)
    {
        ScriptContainer::Operation operation(*this);
        if (!operation || !this->has(Required, "insert"))
            return;
        const ElementOps::HeldArgument wanted(this->element(), key);
        const auto spot = this->locate(store_, wanted.slot());
        // An existing key, or a failed lookup, leaves the map untouched, and place()'s result is
        // not used.
        if (!spot.found && !this->caller().failed())
            place(store_, spot.at, key, value);
    }
    /// "m[k] = v": enters the key or replaces its value.
    void setIndex(const void* key, const void* value)
    {
        ScriptContainer::Operation operation(*this);
        if (!operation || !this->has(Required, "set_opIndex"))
            return;
        const ElementOps::HeldArgument wanted(this->element(), key);
        const auto spot = this->locate(store_, wanted.slot());
        if (this->caller().failed())
            return;
        if (!spot.found) {
            place(store_, spot.at, key, value);
        } else {
            this->caller().pause();
            values().assign(spot.at->second, value);
        }
    }
    /// "m[k]" read: the value, or a default one; the map is left as it is.
    void* getIndex(const void* key)
    {
        bool found = false;
        return lookUp(key, found, "get_opIndex");
    }
    void* find(const void* key)
    {
        bool found = false;
        return lookUp(key, found, "find");
    }
    void* findFlagged(const void* key, bool& found) { return lookUp(key, found, "find"); }
    void erase(const void* key)
    {
        ScriptContainer::Operation operation(*this);
        if (!operation || !this->has(Required, "erase"))
            return;
        const ElementOps::HeldArgument wanted(this->element(), key);
        auto it = store_.find(wanted.slot());
        // A raised comparison makes the found position meaningless, so nothing is erased.
        if (it != store_.end() && !this->caller().failed())
            this->take(it);
    }
    bool contains(const void* key)
    {
        ScriptContainer::Operation operation(*this);
        if (!operation || !this->has(Required, "contains"))
            return false;
        const ElementOps::HeldArgument wanted(this->element(), key);
        return store_.find(wanted.slot()) != store_.end() && !this->caller().failed();
    }
    bool eraseIterator(const IteratorValue& value) { return this->takeAt(value); }

private:
    Slot* heldValue() override { return &missing_; }
    const ElementType& values() const { return this->info().mapped; }
    void destroyEntry(const Entry& entry)
    {
        Slot key = entry.first;
        Slot value = entry.second;
        this->caller().pause();
        this->element().destroy(key);
        values().destroy(value);
    }

    void* lookUp(const void* key, bool& found, const char* method)
    {
        // Reset first so every early return reports not found.
        found = false;
        ScriptContainer::Operation operation(*this);
        if (!operation || !this->has(Required, method))
            return nullptr;
        const ElementOps::HeldArgument wanted(this->element(), key);
        auto it = store_.find(wanted.slot());
        if (this->caller().failed())
            return nullptr;
        if (it != store_.end()) {
            found = true;
            return values().address(it->second);
        }
        // A fresh default each time, as a script may have written into the last one. It is
        // reset in place: script code may still be running a method of the last one.
        this->caller().pause();
        Slot fresh;
        if (!values().makeDefault(fresh))
            return nullptr;
        // String and object defaults hold an object. The first one made is adopted as missing_,
        // and later ones, like every other kind, are assigned into missing_ and then destroyed, so
        // missing_ keeps its address. For Map<int,String>, the first miss adopts the fresh string
        // and the second assigns a fresh empty one into it.
        const bool made = values().kind == ElementOps::Kind::String || values().kind == ElementOps::Kind::Object;
        if (made && missing_.object == nullptr) {
            missing_ = fresh;
        } else {
            values().assign(missing_, values().address(fresh));
            values().destroy(fresh);
        }
        // The address stays the same until the map is destroyed, but each later miss rewrites what
        // it points at.
        return values().address(missing_);
    }

    /// Enters a copy of the key with a copy of the value into the store, where locate() said it
    /// goes; false when a copy failed.
    bool place(Store& into, Iterator hint, const void* key, const void* value)
    {
        Slot keySlot;
        Slot valueSlot;
        this->caller().pause();
        if (!this->element().copy(key, keySlot))
            return false;
        if (!values().copy(value, valueSlot)) {
            // The key copy made already is destroyed so it does not outlive the failed value copy.
            this->element().destroy(keySlot);
            return false;
        }
        if (this->enterEntry(into, hint, keySlot, valueSlot)) {
            // Only growth of the live store bumps the version. Filling a scratch store during
            // assignment leaves it alone.
            if (&into == &store_)
                this->changed();
            return true;
        }
        this->caller().pause();
        this->element().destroy(keySlot);
        values().destroy(valueSlot);
        // A duplicate or a failed hash or comparison destroys both copies and still returns true,
        // since false is reserved for a failed copy.
        return true;
    }
    bool enterCopy(Store& into, const Entry& entry)
    {
        const auto spot = this->locate(into, entry.first);
        // A key already in the scratch store, or a failed lookup, is skipped but reported as
        // copied. assignEntries checks caller().failed() itself.
        if (spot.found || this->caller().failed())
            return true;
        return place(into, spot.at, this->element().address(const_cast<Slot&>(entry.first)),
                     values().address(const_cast<Slot&>(entry.second)));
    }
    Slot missing_{};
};

template <class Store> void registerMap(asIScriptEngine* engine, const char* kind)
{
    using C = MapContainer<Store>;
    const Names names{std::string(kind) + "<K,V>", std::string(kind) + "_iterator<K,V>"};
    // Map iterators have writable values and const keys.
    registerIterator(engine, names.iterator, names.container, "V", false, true);
    const ScriptApi::TypeBinder r(engine, names.container.c_str());
    const std::string& it = names.iterator;
    registerCommonMembers<C>(r, names);
    r.method("void insert(const K&in, const V&in)", &C::insert);
    r.method("void erase(const K&in)", &C::erase);
    r.method("V &find(const K&in)", &C::find);
    r.method("V &find(const K&in, bool &out)", &C::findFlagged);
    r.method("bool contains(const K&in)", &C::contains);
    r.method((it + " find_iterator(const K&in)").c_str(), &C::findIterator);
    r.method(("bool erase(const " + it + "&in)").c_str(), &C::eraseIterator);
    r.method(("int erase(const " + it + "&in, const " + it + "&in)").c_str(), &C::eraseIteratorRange);
    // Const to scripts, although a missing key makes lookUp rewrite the shared default value.
    r.method("const V &get_opIndex(const K&in) const", &C::getIndex);
    r.method("void set_opIndex(const K&in, const V&in)", &C::setIndex);
}

} // namespace

void registerMaps(asIScriptEngine* engine)
{
    // Map uses the ordered store and needs ordering, Unordered_map uses the hashed store and needs
    // hashing.
    registerMap<MapStore>(engine, "Map");
    registerMap<UnorderedMapStore>(engine, "Unordered_map");
}

} // namespace qalder::Containers
