#include "script/containers/Maps.h"

#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"
#include "script/containers/ContainerIterator.h"

#include <type_traits>

namespace qalder::Containers {

namespace {

/// Map and Unordered_map.
template <class Store> class MapContainer final : public ScriptContainer
{
public:
    static constexpr Needs Required = std::is_same_v<Store, MapStore> ? Needs::Order : Needs::Hash;

    explicit MapContainer(asITypeInfo* type) : ScriptContainer(type), store_(makeStore<Store>(state())) {}
    ~MapContainer() override
    {
        clearAll();
        values().destroy(missing_);
    }

    size_t count() const override { return store_.size(); }
    Position first() override { return store_.begin(); }
    Position past() override { return store_.end(); }
    bool atEnd(const Position& position) const override
    {
        return std::get<typename Store::iterator>(position) == store_.end();
    }
    void advance(Position& position) override { ++std::get<typename Store::iterator>(position); }
    Slot* valueAt(const Position& position) override { return &std::get<typename Store::iterator>(position)->second; }
    Slot* keyAt(const Position& position) override
    {
        return const_cast<Slot*>(&std::get<typename Store::iterator>(position)->first);
    }

    MapContainer& assignFrom(MapContainer* other)
    {
        assign(other);
        if (other)
            other->release();
        return *this;
    }
    void assign(MapContainer* other)
    {
        Operation operation(*this);
        if (!operation || other == nullptr || other == this || !has(Required, "opAssign"))
            return;
        changed();
        clearAll();
        for (auto& entry : other->store_) {
            if (store_.find(entry.first) == store_.end() && !caller().failed())
                place(element().address(const_cast<Slot&>(entry.first)), values().address(entry.second));
        }
    }
    MapContainer& swapWith(MapContainer& other)
    {
        Operation operation(*this);
        if (operation && &other != this) {
            // The stores' functors point at the comparison state: it changes hands with them.
            store_.swap(other.store_);
            swapState(other);
            changed();
            other.changed();
        }
        return *this;
    }

    /// An existing key keeps its value.
    void insert(const void* key, const void* value)
    {
        Operation operation(*this);
        if (!operation || !has(Required, "insert"))
            return;
        if (store_.find(element().view(key)) == store_.end() && !caller().failed())
            place(key, value);
    }
    /// "m[k] = v": enters the key or replaces its value.
    void setIndex(const void* key, const void* value)
    {
        Operation operation(*this);
        if (!operation || !has(Required, "set_opIndex"))
            return;
        auto it = store_.find(element().view(key));
        if (caller().failed())
            return;
        if (it == store_.end())
            place(key, value);
        else
            values().assign(it->second, value);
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
        Operation operation(*this);
        if (!operation || !has(Required, "erase"))
            return;
        auto it = store_.find(element().view(key));
        if (it != store_.end() && !caller().failed())
            take(it);
    }
    bool contains(const void* key)
    {
        Operation operation(*this);
        if (!operation || !has(Required, "contains"))
            return false;
        return store_.find(element().view(key)) != store_.end() && !caller().failed();
    }
    IteratorValue findIterator(const void* key)
    {
        Operation operation(*this);
        if (!operation || !has(Required, "find_iterator"))
            return ContainerIterator();
        auto it = store_.find(element().view(key));
        return ContainerIterator(this, caller().failed() ? store_.end() : it, false);
    }
    bool eraseIterator(const IteratorValue& value)
    {
        const ContainerIterator iterator = value.load();
        Operation operation(*this);
        if (!operation || !owns(iterator) || atEnd(iterator.position()))
            return false;
        take(std::get<typename Store::iterator>(iterator.position()));
        return true;
    }
    int eraseIteratorRange(const IteratorValue& first, const IteratorValue& last)
    {
        const ContainerIterator begin = first.load();
        const ContainerIterator end = last.load();
        Operation operation(*this);
        if (!operation || !owns(begin) || !owns(end))
            return 0;
        auto from = std::get<typename Store::iterator>(begin.position());
        auto to = std::get<typename Store::iterator>(end.position());
        std::vector<Slot> removed;
        for (auto walk = from; walk != to; ++walk) {
            if (walk == store_.end()) {
                ScriptApi::setScriptException("Invalid iterator.");
                return 0;
            }
            removed.push_back(walk->first);
            removed.push_back(walk->second);
        }
        store_.erase(from, to);
        if (!removed.empty())
            changed();
        for (size_t i = 0; i < removed.size(); i += 2) {
            element().destroy(removed[i]);
            values().destroy(removed[i + 1]);
        }
        return static_cast<int>(removed.size() / 2);
    }

protected:
    void clearAll() override
    {
        Store old = makeStore<Store>(state());
        old.swap(store_);
        for (auto& entry : old) {
            element().destroy(const_cast<Slot&>(entry.first));
            values().destroy(entry.second);
        }
    }
    void rebuild() override
    {
        Store old = makeStore<Store>(state());
        old.swap(store_);
        for (auto& entry : old) {
            // Keys the new mode finds equal to one already in are dropped with their values.
            if (!store_.emplace(entry.first, entry.second).second) {
                element().destroy(const_cast<Slot&>(entry.first));
                values().destroy(entry.second);
            }
        }
    }

private:
    const ElementType& values() const { return info().mapped; }

    void* lookUp(const void* key, bool& found, const char* method)
    {
        found = false;
        Operation operation(*this);
        if (!operation || !has(Required, method))
            return nullptr;
        auto it = store_.find(element().view(key));
        if (caller().failed())
            return nullptr;
        if (it != store_.end()) {
            found = true;
            return values().address(it->second);
        }
        // A fresh default each time: a script may have written into the last one.
        Slot fresh;
        if (!values().makeDefault(fresh))
            return nullptr;
        Slot previous = missing_;
        missing_ = fresh;
        values().destroy(previous);
        return values().address(missing_);
    }

    /// Enters a copy of the key with a copy of the value.
    void place(const void* key, const void* value)
    {
        Slot keySlot;
        Slot valueSlot;
        if (!element().copy(key, keySlot))
            return;
        if (!values().copy(value, valueSlot)) {
            element().destroy(keySlot);
            return;
        }
        if (store_.emplace(keySlot, valueSlot).second) {
            changed();
            return;
        }
        element().destroy(keySlot);
        values().destroy(valueSlot);
    }
    void take(typename Store::iterator it)
    {
        Slot key = it->first;
        Slot value = it->second;
        store_.erase(it);
        changed();
        element().destroy(key);
        values().destroy(value);
    }

    Store store_;
    Slot missing_{};
};

template <class Store> void registerMap(asIScriptEngine* engine, const char* kind)
{
    using C = MapContainer<Store>;
    const Names names{std::string(kind) + "<K,V>", std::string(kind) + "_iterator<K,V>"};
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
    r.method("const V &get_opIndex(const K&in) const", &C::getIndex);
    r.method("void set_opIndex(const K&in, const V&in)", &C::setIndex);
}

} // namespace

void registerMaps(asIScriptEngine* engine)
{
    registerMap<MapStore>(engine, "Map");
    registerMap<UnorderedMapStore>(engine, "Unordered_map");
}

} // namespace qalder::Containers
