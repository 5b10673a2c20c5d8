/*
 * Implements Vector, List and Deque as one Sequence template over a store of Slots. The Position
 * type is an index for Vector and Deque and a list iterator for List. The iterator hooks (first,
 * past, atEnd, advance, step, slotAt) let the shared iterator code walk any of the three. Each
 * method that may run script code opens an Operation guard and goes on only while it holds. A
 * store change is marked with changed(), and removed elements are released only after the store is
 * consistent, because a release can run script code. registerSequence binds the per-kind member
 * set: Vector has no push_front or pop_front, List has no opIndex, and only Vector has reserve.
 */
#include "script/containers/Sequences.h"

#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"
#include "script/containers/ContainerIterator.h"
#include "script/containers/FuncPointer.h"

#include <cstring>
#include <iterator>
#include <type_traits>

namespace qalder::Containers {

namespace {

/// Vector, List and Deque.
template <class Store> class Sequence final : public ScriptContainer
{
public:
    // True for Vector and Deque, whose positions are plain indices; List positions are store
    // iterators.
    static constexpr bool Indexed = !std::is_same_v<Store, ListStore>;

    explicit Sequence(asITypeInfo* type) : ScriptContainer(type) {}
    // Releases every element that is still held.
    ~Sequence() override { clearAll(); }

    size_t count() const override { return store_.size(); }
    Position first() override
    {
        if constexpr (Indexed)
            return size_t{0};
        else
            return store_.begin();
    }
    Position past() override
    {
        if constexpr (Indexed)
            return store_.size();
        else
            return store_.end();
    }
    bool atEnd(const Position& position) const override
    {
        // An index is at the end when it is not below the size, so an index left past a store that
        // has since shrunk also counts as the end.
        if constexpr (Indexed)
            return std::get<size_t>(position) >= store_.size();
        else
            return std::get<ListStore::iterator>(position) == store_.end();
    }
    void advance(Position& position) override
    {
        if constexpr (Indexed)
            ++std::get<size_t>(position);
        else
            ++std::get<ListStore::iterator>(position);
    }
    Slot* valueAt(const Position& position) override { return &*at(position); }
    // The iterators' hot path, one call per step and per read.
    int step(Position& position) override
    {
        if constexpr (Indexed) {
            size_t& index = std::get<size_t>(position);
            if (index >= store_.size())
                return -1;
            return ++index < store_.size() ? 1 : 0;
        } else {
            auto& it = std::get<ListStore::iterator>(position);
            if (it == store_.end())
                return -1;
            return ++it == store_.end() ? 0 : 1;
        }
    }
    // Returns null for a position at or past the end, so a caller can tell a stale position from
    // an element.
    Slot* slotAt(const Position& position) override
    {
        if constexpr (Indexed) {
            const size_t index = std::get<size_t>(position);
            return index < store_.size() ? &store_[index] : nullptr;
        } else {
            auto it = std::get<ListStore::iterator>(position);
            return it == store_.end() ? nullptr : &*it;
        }
    }

    void assign(Sequence* other)
    {
        // Holds the source too: an element copy is script code that could change or drop it.
        Operation operation(*this, other);
        if (!operation || other == nullptr || other == this)
            return;
        // Copies go into a separate store first, so a failed copy never touches store_.
        Store copies;
        bool copied = true;
        for (Slot slot : other->store_) {
            Slot copy;
            copied = element().copySlot(slot, copy);
            if (!copied)
                break;
            copies.push_back(copy);
        }
        // A failed copy leaves the container as it was.
        if (copied) {
            copies.swap(store_);
            changed();
        }
        // After a successful swap, copies holds the old elements; after a failure, it holds the
        // partial copies. In both cases they are released here.
        for (Slot& slot : copies)
            element().destroy(slot);
    }
    Sequence& swapWith(Sequence& other)
    {
        // Both containers are held and both are marked changed, since each one's contents are
        // replaced.
        Operation operation(*this, &other);
        if (operation && &other != this) {
            store_.swap(other.store_);
            changed();
            other.changed();
        }
        return *this;
    }

    void pushBack(const void* value)
    {
        // The hot path: a primitive is its bytes and runs no script code.
        if (element().isPrimitive()) {
            if (!idle())
                return;
            // The slot is zeroed before the copy, so the bytes of bits that lie beyond byteSize
            // stay zero.
            Slot slot{};
            std::memcpy(&slot.bits, value, element().byteSize());
            store_.push_back(slot);
            changed();
            return;
        }
        Operation operation(*this);
        Slot slot;
        if (operation && element().copy(value, slot)) {
            store_.push_back(slot);
            changed();
        }
    }
    void pushFront(const void* value)
    {
        // Registered only for List and Deque; for Vector, inserting at begin would move every
        // element.
        Operation operation(*this);
        Slot slot;
        if (operation && element().copy(value, slot)) {
            store_.insert(store_.begin(), slot);
            changed();
        }
    }
    void popBack()
    {
        Operation operation(*this);
        if (operation && nonEmpty("pop_back"))
            take(std::prev(store_.end()));
    }
    void popFront()
    {
        Operation operation(*this);
        if (operation && nonEmpty("pop_front"))
            take(store_.begin());
    }
    // Reads that run no script code check only that no call of the container runs.
    void* back() { return idle() && nonEmpty("back") ? element().address(store_.back()) : nullptr; }
    void* front() { return idle() && nonEmpty("front") ? element().address(store_.front()) : nullptr; }
    // A negative position, or one at or past the size, raises out of bounds; an empty container
    // raises the empty error instead.
    void* index(int position)
    {
        if (!idle() || !inBounds("opIndex", position))
            return nullptr;
        return element().address(*at(static_cast<size_t>(position)));
    }
    void reserve(int capacity)
    {
        Operation operation(*this);
        // Only Vector has a capacity; a capacity of 0 or less, or one not above the current
        // capacity, leaves the store and its iterators alone.
        if constexpr (std::is_same_v<Store, VectorStore>) {
            if (operation && capacity > 0 && static_cast<size_t>(capacity) > store_.capacity()) {
                store_.reserve(static_cast<size_t>(capacity));
                changed();
            }
        }
    }

    bool contains(const void* value) { return countOf(value, "contains", true) > 0; }
    int countValue(const void* value) { return countOf(value, "count", false); }

    int eraseValue(const void* value, bool all)
    {
        Operation operation(*this);
        if (!operation || !has(Needs::Equality, "erase_value"))
            return 0;
        // Matches first, then removal: an opEquals never sees the container half-changed.
        const ElementOps::HeldArgument wanted(element(), value);
        // Store iterators are collected first, so no element is removed while opEquals may still
        // run.
        std::vector<typename Store::iterator> matches;
        for (auto it = store_.begin(); it != store_.end() && !caller().failed(); ++it) {
            if (element().equal(*it, wanted.slot(), caller(), direct())) {
                matches.push_back(it);
                if (!all)
                    break;
            }
        }
        // A raised comparison, or no match, leaves the container unchanged and returns 0.
        if (caller().failed() || matches.empty())
            return 0;
        std::vector<Slot> removed;
        // Erasing from the last match backwards keeps the earlier collected iterators valid,
        // because a Vector or Deque erase shifts only the elements after the erased one.
        for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
            removed.push_back(**it);
            store_.erase(*it);
        }
        changed();
        caller().pause();
        for (Slot& slot : removed)
            element().destroy(slot);
        return static_cast<int>(removed.size());
    }
    void eraseIndex(int position)
    {
        Operation operation(*this);
        if (operation && inBounds("erase", position))
            take(at(static_cast<size_t>(position)));
    }
    // Checks run in order: empty first, then an empty range (begin >= end) as a no-op, then begin
    // as a valid index, then end, which may equal the size. With 5 elements, erase(1, 5) removes
    // 4, erase(3, 3) removes none and erase(2, 6) raises out of bounds for 6.
    void eraseIndexRange(int begin, int end)
    {
        Operation operation(*this);
        if (!operation)
            return;
        if (store_.empty())
            return emptyError("erase");
        if (begin >= end)
            return;
        if (begin < 0 || static_cast<size_t>(begin) >= store_.size())
            return outOfBounds("erase", begin);
        if (static_cast<size_t>(end) > store_.size())
            return outOfBounds("erase", end);
        removeRange(at(static_cast<size_t>(begin)), at(static_cast<size_t>(end)));
    }
    int eraseIterator(const IteratorValue& value)
    {
        // The shared helper validates the iterator and calls the lambda only for a usable
        // position; 1 means one element was removed.
        return eraseAtIterator(*this, value, [this](const Position& position) { take(at(position)); }) ? 1 : 0;
    }
    int eraseIteratorRange(const IteratorValue& first, const IteratorValue& last)
    {
        return eraseBetweenIterators(*this, first, last, [this](const Position& begin, const Position& end) {
            auto from = at(begin);
            auto to = at(end);
            // The end must be reachable from the beginning.
            if constexpr (Indexed) {
                // Index positions compare directly. A List end is checked by walking forward from
                // the beginning, which costs linear time and fails when the walk reaches the store
                // end first.
                if (from > to) {
                    ScriptApi::setScriptException("Invalid iterator.");
                    return 0;
                }
            } else {
                auto walk = from;
                while (walk != to && walk != store_.end())
                    ++walk;
                if (walk != to) {
                    ScriptApi::setScriptException("Invalid iterator.");
                    return 0;
                }
            }
            return removeRange(from, to);
        });
    }
    IteratorValue findIterator(const void* value)
    {
        Operation operation(*this);
        if (!operation || !has(Needs::Equality, "find_iterator"))
            return ContainerIterator();
        const ElementOps::HeldArgument wanted(element(), value);
        Position position = first();
        // When no element matches, the walk stops at the end and the iterator returned is a
        // past-the-end one.
        while (!atEnd(position) && !element().equal(*valueAt(position), wanted.slot(), caller(), direct()) &&
               !caller().failed())
            advance(position);
        // The script takes no result of a call that raised: an iterator would keep its reference.
        if (caller().failed())
            return ContainerIterator();
        return ContainerIterator(this, position, false);
    }
    void insertAtIterator(const IteratorValue& where, const void* value)
    {
        // The iterator is loaded before the guard is opened; owns rejects an iterator of another
        // container before any copy is made.
        const ContainerIterator iterator = where.load();
        Operation operation(*this);
        Slot slot;
        if (!operation || !owns(iterator) || !element().copy(value, slot))
            return;
        // The new element goes before the iterator's position, so an end iterator appends.
        store_.insert(at(iterator.position()), slot);
        changed();
    }
    void insertAtIndex(int position, const void* value)
    {
        Operation operation(*this);
        Slot slot;
        // An empty container raises the empty error here before the position is checked.
        if (!operation || !nonEmpty("insert"))
            return;
        // The size itself appends.
        if (position < 0 || static_cast<size_t>(position) > store_.size())
            return outOfBounds("insert", position);
        // The range check runs before the copy, so a bad position copies nothing.
        if (!element().copy(value, slot))
            return;
        store_.insert(at(static_cast<size_t>(position)), slot);
        changed();
    }

    // A primitive Vector sorts its own buffer. Every other case sorts a copy through sortWith,
    // which keeps the result only when no comparison raised.
    void sort(bool ascending)
    {
        Operation operation(*this);
        // Addresses give no meaningful order: the direct mode leaves the order alone.
        if (!operation || direct() || !has(Needs::Order, "sort"))
            return;
        // Primitives run no script code, so nothing can fail halfway: a Vector sorts in place.
        if constexpr (std::is_same_v<Store, VectorStore>) {
            if (element().isPrimitive()) {
                ElementOps::sortSlots(store_.begin(), store_.size(), element(), caller(), ascending);
                changed();
                return;
            }
        }
        sortWith([&](std::vector<Slot>& items) {
            ElementOps::sortSlots(items.data(), items.size(), element(), caller(), ascending);
        });
    }
    void sortByPointer(const FuncPointer& comparator, bool ascending)
    {
        Operation operation(*this, nullptr, true);
        if (!operation || direct())
            return;
        if (comparator.function() == nullptr) {
            ScriptApi::setScriptException("The function pointer is not set.");
            return;
        }
        // The comparator may rebind or drop the pointer, and with it the object it calls.
        asIScriptFunction* function = comparator.function();
        void* object = comparator.object();
        asITypeInfo* objectType = function->GetObjectType();
        asIScriptEngine* engine = type()->GetEngine();
        function->AddRef();
        if (object)
            engine->AddRefScriptObject(object, objectType);
        sortWith([&](std::vector<Slot>& items) {
            ElementOps::sortSlotsBy(items, element(), caller(), function, object, ascending);
        });
        if (object)
            engine->ReleaseScriptObject(object, objectType);
        function->Release();
    }
    /// The handle argument's reference is ours to release.
    void sortByFunction(asIScriptFunction* comparator, bool ascending)
    {
        // The handle is released even when sortByHandle returns early on a failed guard or a null
        // comparator.
        sortByHandle(comparator, ascending);
        if (comparator)
            comparator->Release();
    }

protected:
    // The store is emptied before any release, so a release that runs script code sees an empty
    // container.
    void clearAll() override
    {
        Store old;
        old.swap(store_);
        for (Slot& slot : old)
            element().destroy(slot);
    }

private:
    void sortByHandle(asIScriptFunction* comparator, bool ascending)
    {
        Operation operation(*this, nullptr, true);
        if (!operation)
            return;
        if (comparator == nullptr) {
            ScriptApi::setScriptException("Null pointer access");
            return;
        }
        sortWith([&](std::vector<Slot>& items) {
            ElementOps::sortSlotsBy(items, element(), caller(), comparator, nullptr, ascending);
        });
    }

    // Vector and Deque jump directly to the index; List walks index steps from the beginning.
    typename Store::iterator at(size_t index)
    {
        if constexpr (Indexed)
            return store_.begin() + static_cast<std::ptrdiff_t>(index);
        else
            return std::next(store_.begin(), static_cast<std::ptrdiff_t>(index));
    }
    typename Store::iterator at(const Position& position)
    {
        if constexpr (Indexed)
            return at(std::get<size_t>(position));
        else
            return std::get<ListStore::iterator>(position);
    }

    // Raises the empty error for the named method and returns false when the store has no
    // elements.
    bool nonEmpty(const char* method) const
    {
        if (store_.empty())
            emptyError(method);
        return !store_.empty();
    }
    bool inBounds(const char* method, int position) const
    {
        if (!nonEmpty(method))
            return false;
        if (position < 0 || static_cast<size_t>(position) >= store_.size()) {
            outOfBounds(method, position);
            return false;
        }
        return true;
    }

    /// Removes one element; its release may run script code, so it comes last.
    void take(typename Store::iterator it)
    {
        // The slot is copied out before erase, because the iterator and the element stop being
        // valid once it is erased.
        Slot slot = *it;
        store_.erase(it);
        changed();
        element().destroy(slot);
    }
    int removeRange(typename Store::iterator from, typename Store::iterator to)
    {
        // Removed slots are copied out first; changed() runs only when something was removed, and
        // the copies are released last. The result is the count removed.
        std::vector<Slot> removed(from, to);
        store_.erase(from, to);
        if (!removed.empty())
            changed();
        for (Slot& slot : removed)
            element().destroy(slot);
        return static_cast<int>(removed.size());
    }

    // With firstOnly set, counting stops at the first match, as contains needs. A comparison that
    // raised makes the result 0 whatever was counted.
    int countOf(const void* value, const char* method, bool firstOnly)
    {
        Operation operation(*this);
        if (!operation || !has(Needs::Equality, method))
            return 0;
        const ElementOps::HeldArgument wanted(element(), value);
        int found = 0;
        for (auto it = store_.begin(); it != store_.end() && !caller().failed(); ++it) {
            if (element().equal(*it, wanted.slot(), caller(), direct())) {
                ++found;
                if (firstOnly)
                    break;
            }
        }
        return caller().failed() ? 0 : found;
    }

    /// Sorts a copy and keeps it only when every comparison succeeded; the elements are the
    /// same either way, so nothing leaks when a comparison fails.
    template <class Sorter> void sortWith(Sorter sorter)
    {
        std::vector<Slot> items(store_.begin(), store_.end());
        sorter(items);
        // The copy goes back over the same slots in sorted order. When a comparison raised, the
        // store keeps its order, but changed() still runs.
        if (!caller().failed())
            std::copy(items.begin(), items.end(), store_.begin());
        changed();
    }

    Store store_;
};

// Declares the kind's iterator and its per-kind comparison funcdef before the members, because the
// sort overload taking aatc_funcdef_cmp@ names that funcdef.
template <class Store> void registerSequence(asIScriptEngine* engine, const char* kind)
{
    using C = Sequence<Store>;
    const Names names{std::string(kind) + "<T>", std::string(kind) + "_iterator<T>"};
    registerIterator(engine, names.iterator, names.container, "T", false, false);
    const ScriptApi::TypeBinder r(engine, names.container.c_str());
    const std::string& it = names.iterator;
    ScriptRegistrar::funcdef(engine,
                             (std::string("int ") + kind + "<T>::aatc_funcdef_cmp(const T&in, const T&in)").c_str());
    registerCommonMembers<C>(r, names);
    r.method("void push_back(const T&in)", &C::pushBack);
    r.method("void pop_back()", &C::popBack);
    if constexpr (!std::is_same_v<Store, VectorStore>) {
        r.method("void push_front(const T&in)", &C::pushFront);
        r.method("void pop_front()", &C::popFront);
    }
    r.method("T &back()", &C::back);
    r.method("T &front()", &C::front);
    if constexpr (C::Indexed)
        r.method("T &opIndex(int)", &C::index);
    if constexpr (std::is_same_v<Store, VectorStore>)
        r.method("void reserve(int)", &C::reserve);
    r.method("void sort(bool ascending = true)", &C::sort);
    r.method("void sort(const aatc_funcpointer&in, bool ascending)", &C::sortByPointer);
    r.method((std::string("void sort(") + kind + "<T>::aatc_funcdef_cmp@, bool ascending)").c_str(),
             &C::sortByFunction);
    r.method("void erase(int position)", &C::eraseIndex);
    r.method("void erase(int begin, int end)", &C::eraseIndexRange);
    r.method(("int erase(const " + it + "&in)").c_str(), &C::eraseIterator);
    r.method(("int erase(const " + it + "&in, const " + it + "&in)").c_str(), &C::eraseIteratorRange);
    r.method("int erase_value(const T&in, bool all = false)", &C::eraseValue);
    r.method((it + " find_iterator(const T&in)").c_str(), &C::findIterator);
    r.method(("void insert(const " + it + "&in, const T&in)").c_str(), &C::insertAtIterator);
    r.method("void insert(int position, const T&in)", &C::insertAtIndex);
    r.method("bool contains(const T&in)", &C::contains);
    r.method("int count(const T&in)", &C::countValue);
}

} // namespace

// Binds the three sequence kinds; their types must already be declared.
void registerSequences(asIScriptEngine* engine)
{
    registerSequence<VectorStore>(engine, "Vector");
    registerSequence<ListStore>(engine, "List");
    registerSequence<DequeStore>(engine, "Deque");
}

} // namespace qalder::Containers
