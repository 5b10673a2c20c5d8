#include "script/containers/Sets.h"

#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"
#include "script/containers/ContainerIterator.h"

#include <type_traits>

namespace qalder::Containers {

namespace {

/// Set and Unordered_set.
template <class Store> class SetContainer final : public ScriptContainer
{
public:
    static constexpr Needs Required = std::is_same_v<Store, SetStore> ? Needs::Order : Needs::Hash;

    explicit SetContainer(asITypeInfo* type) : ScriptContainer(type), store_(makeStore<Store>(state())) {}
    ~SetContainer() override { clearAll(); }

    size_t count() const override { return store_.size(); }
    Position first() override { return store_.begin(); }
    Position past() override { return store_.end(); }
    bool atEnd(const Position& position) const override
    {
        return std::get<typename Store::iterator>(position) == store_.end();
    }
    void advance(Position& position) override { ++std::get<typename Store::iterator>(position); }
    Slot* valueAt(const Position& position) override
    {
        return const_cast<Slot*>(&*std::get<typename Store::iterator>(position));
    }

    SetContainer& assignFrom(SetContainer* other)
    {
        assign(other);
        if (other)
            other->release();
        return *this;
    }
    void assign(SetContainer* other)
    {
        Operation operation(*this);
        if (!operation || other == nullptr || other == this || !has(Required, "opAssign"))
            return;
        changed();
        clearAll();
        for (Slot slot : other->store_)
            enter(slot);
    }
    SetContainer& swapWith(SetContainer& other)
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

    void insert(const void* value)
    {
        Operation operation(*this);
        if (operation && has(Required, "insert"))
            enter(element().view(value));
    }
    bool eraseValue(const void* value)
    {
        Operation operation(*this);
        if (!operation || !has(Required, "erase"))
            return false;
        auto it = store_.find(element().view(value));
        if (it == store_.end() || caller().failed())
            return false;
        take(it);
        return true;
    }
    int eraseIterator(const IteratorValue& value)
    {
        const ContainerIterator iterator = value.load();
        Operation operation(*this);
        if (!operation || !owns(iterator) || atEnd(iterator.position()))
            return 0;
        take(std::get<typename Store::iterator>(iterator.position()));
        return 1;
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
            removed.push_back(*walk);
        }
        store_.erase(from, to);
        if (!removed.empty())
            changed();
        for (Slot& slot : removed)
            element().destroy(slot);
        return static_cast<int>(removed.size());
    }
    IteratorValue findIterator(const void* value)
    {
        Operation operation(*this);
        if (!operation || !has(Required, "find_iterator"))
            return ContainerIterator();
        auto it = store_.find(element().view(value));
        return ContainerIterator(this, caller().failed() ? store_.end() : it, false);
    }
    bool contains(const void* value) { return countValue(value) > 0; }
    int countValue(const void* value)
    {
        Operation operation(*this);
        if (!operation || !has(Required, "contains"))
            return 0;
        return store_.find(element().view(value)) != store_.end() && !caller().failed() ? 1 : 0;
    }

protected:
    void clearAll() override
    {
        Store old = makeStore<Store>(state());
        old.swap(store_);
        for (const Slot& slot : old)
            element().destroy(const_cast<Slot&>(slot));
    }
    void rebuild() override
    {
        Store old = makeStore<Store>(state());
        old.swap(store_);
        for (const Slot& slot : old) {
            // Elements the new mode finds equal to one already in are dropped.
            Slot moved = slot;
            if (!store_.insert(moved).second)
                element().destroy(moved);
        }
    }

private:
    /// Adds a copy of the element unless an equal one is in.
    void enter(Slot value)
    {
        if (store_.find(value) != store_.end() || caller().failed())
            return;
        Slot slot;
        if (!element().copySlot(value, slot))
            return;
        if (store_.insert(slot).second)
            changed();
        else
            element().destroy(slot);
    }
    void take(typename Store::iterator it)
    {
        Slot slot = *it;
        store_.erase(it);
        changed();
        element().destroy(slot);
    }

    Store store_;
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
