#pragma once

#include "script/ElementOps.h"
#include "script/OwnCall.h"
#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"
#include "script/containers/SlotVector.h"

#include <angelscript.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace qalder {

namespace Containers {

using ElementOps::Caller;
using ElementOps::ElementType;
using ElementOps::Slot;

/// Which script methods an operation needs of the element (or key) type.
enum class Needs
{
    Order,
    Equality,
    Hash
};

/// What a template instance knows: its element types, names and iterator type.
struct ContainerInfo
{
    ElementType element; // T, or the key of a map
    ElementType mapped;  // the value of a map
    bool isMap = false;
    bool runsScript = false; // whether storing, comparing or dropping an element may run script code
    std::string kind;        // "Vector"
    std::string fullName;    // "Vector<int>"
    asITypeInfo* iteratorType = nullptr;
};

/// The description of a container type, made on first use and kept in its user data.
const ContainerInfo* infoOf(asITypeInfo* type);
void cleanupInfo(asITypeInfo* type);
/// The type user-data slot of the description.
constexpr asPWORD InfoUserDataType = 1038;

/// The comparison state a set or map store's functors reach: it moves with the store when two
/// containers swap their contents.
struct Comparisons
{
    explicit Comparisons(asIScriptEngine* engine, const ElementType* element) : caller(engine), type(element) {}

    Caller caller;
    const ElementType* type;
    bool direct = false;
    // The answers of script comparisons during one insert into a tree store. Linking the node
    // asks again about pairs it asked about while finding the place; an answer that changed in
    // between (an opCmp that is no order, or one that failed meanwhile) would link it where a
    // child already is. Remembered, no answer contradicts an earlier one.
    struct Answer
    {
        uint64_t a;
        uint64_t b;
        bool less;
    };
    static constexpr unsigned Remembered = 96; // more than a descent of the deepest tree asks
    std::vector<Answer> answers;               // made on the first insert that runs script code
    unsigned known = 0;
    unsigned next = 0;
    bool remembering = false;
};

struct Less
{
    Comparisons* state;
    bool operator()(Slot a, Slot b) const;
};
struct Hash
{
    Comparisons* state;
    size_t operator()(Slot a) const { return state->type->hash(a, state->caller, state->direct); }
};
struct Equal
{
    Comparisons* state;
    bool operator()(Slot a, Slot b) const { return state->type->equal(a, b, state->caller, state->direct); }
};

using VectorStore = SlotVector;
using ListStore = std::list<Slot>;
using DequeStore = std::deque<Slot>;
using SetStore = std::set<Slot, Less>;
using UnorderedSetStore = std::unordered_set<Slot, Hash, Equal>;
using MapStore = std::map<Slot, Slot, Less>;
using UnorderedMapStore = std::unordered_map<Slot, Slot, Hash, Equal>;

/// An empty set or map store whose functors reach the comparison state.
template <class Store> Store makeStore(Comparisons* state)
{
    if constexpr (std::is_same_v<Store, SetStore> || std::is_same_v<Store, MapStore>)
        return Store(Less{state});
    else
        return Store(11, Hash{state}, Equal{state});
}

/// Where an iterator stands: an index for the indexed kinds, else the store's iterator.
using Position = std::variant<size_t, ListStore::iterator, SetStore::iterator, UnorderedSetStore::iterator,
                              MapStore::iterator, UnorderedMapStore::iterator>;

/// The reference count and collector flag of the counted container types.
class Collected
{
public:
    Collected() = default;
    virtual ~Collected() = default;
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;

    void addRef()
    {
        gcFlag_ = false;
        asAtomicInc(refCount_);
    }
    void release()
    {
        gcFlag_ = false;
        if (asAtomicDec(refCount_) == 0)
            delete this;
    }
    int refCount() const { return refCount_; }
    void setGCFlag() { gcFlag_ = true; }
    bool gcFlag() const { return gcFlag_; }

private:
    int refCount_ = 1;
    bool gcFlag_ = false;
};

class ContainerIterator;
struct IteratorValue;

/// What every container kind shares: counting, collection, the version that makes old
/// iterators stale, the walk the iterators and the collector use, and the checks and error
/// texts of script-facing calls.
class ScriptContainer : public Collected
{
public:
    explicit ScriptContainer(asITypeInfo* type);
    ~ScriptContainer() override;

    void enumReferences(asIScriptEngine* engine);
    void releaseReferences(asIScriptEngine* engine);

    int size() const { return static_cast<int>(count()); }
    bool empty() const { return count() == 0; }
    void clear();
    IteratorValue begin();
    IteratorValue end();
    /// Handles compare by address from now on; ignored for other element types.
    void setDirect(bool direct);

    // The walk: positions from first() until atEnd().
    virtual size_t count() const = 0;
    virtual Position first() = 0;
    virtual Position past() = 0;
    virtual bool atEnd(const Position& position) const = 0;
    virtual void advance(Position& position) = 0;
    virtual Slot* valueAt(const Position& position) = 0;
    virtual Slot* keyAt(const Position& /*position*/) { return nullptr; }
    /// Steps past the element at the position: 1 when another follows, 0 at the end, -1 when
    /// it was at the end already.
    virtual int step(Position& position)
    {
        if (atEnd(position))
            return -1;
        advance(position);
        return atEnd(position) ? 0 : 1;
    }
    /// The element at the position, or null at the end.
    virtual Slot* slotAt(const Position& position) { return atEnd(position) ? nullptr : valueAt(position); }

    uint64_t version() const { return version_; }
    const ContainerInfo& info() const { return *info_; }
    const ElementType& element() const { return info_->element; }
    /// The type of what the container holds per element: a map's mapped type, else the element's.
    const ElementType& valueType() const { return info_->isMap ? info_->mapped : info_->element; }
    asITypeInfo* type() const { return type_; }
    Caller& caller() { return state_->caller; }
    bool direct() const { return state_->direct; }

    /// Every script-facing call runs as one operation of the container (and of the other one of
    /// a swap or copy): see OwnCall. A container of primitives and Strings runs no script code
    /// but a script comparator: only calls that run one (`scripted`) mark and hold it. A failed
    /// comparison ends as a script exception.
    class Operation
    {
    public:
        // Inline at every call, as the calls on primitives are a few dozen instructions each.
        [[gnu::always_inline]] explicit Operation(ScriptContainer& container, ScriptContainer* other = nullptr,
                                                  bool scripted = false)
            : call_(container, other, scripted || container.info_->runsScript, elements(container, other, scripted)),
              caller_(call_.held() ? &container.caller() : nullptr)
        {
        }
        // The caller the call started with: a swap hands the comparison state to the other side.
        // Calls that run no script code leave it unused.
        [[gnu::always_inline]] ~Operation()
        {
            if (caller_)
                caller_->finish();
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        explicit operator bool() const { return static_cast<bool>(call_); }

    private:
        static size_t elements(const ScriptContainer& container, const ScriptContainer* other, bool scripted)
        {
            if (!scripted && !container.info_->runsScript)
                return 0;
            return std::max(container.count(), other ? other->count() : 0);
        }

        OwnCall<ScriptContainer> call_;
        Caller* caller_;
    };

    /// For calls that run no script code: false (with a script exception) while one of the
    /// container's own calls runs.
    bool idle() const { return mark_.idle(type_); }
    const CallMark& callMark() const { return mark_; }
    CollectorPacing* collectorPacing() const { return info_->element.pacing; }

    // Script exceptions with the texts games know.
    void outOfBounds(const char* method, int64_t index) const;
    void emptyError(const char* method) const;
    /// Whether the element (or key) type has what the method needs; raises when not.
    bool has(Needs needs, const char* method) const
    {
        return info_->element.kind < ElementOps::Kind::Object || hasMethods(needs, method);
    }
    /// Whether the iterator is a current one of this container; raises "Invalid iterator." when not.
    bool owns(const ContainerIterator& iterator) const;

protected:
    bool hasMethods(Needs needs, const char* method) const;
    /// Takes every element out, then releases them: a destructor that runs script code sees
    /// the container already empty.
    virtual void clearAll() = 0;
    /// Re-enters every element after the comparison mode changed (sets and maps); false, with
    /// the store as it was, when a comparison failed.
    virtual bool rebuild() { return true; }
    /// A value the container holds beside its elements (a map's value for a missing key), of
    /// the value type; null when it has none. The collector sees and releases it as an element.
    virtual Slot* heldValue() { return nullptr; }
    void changed() { ++version_; }
    void swapState(ScriptContainer& other) { state_.swap(other.state_); }
    Comparisons* state() const { return state_.get(); }

private:
    asITypeInfo* type_;
    const ContainerInfo* info_;
    std::unique_ptr<Comparisons> state_;
    uint64_t version_ = 0;
    CallMark mark_;
};

template <class Container> Container* createContainer(asITypeInfo* type)
{
    auto* container = new Container(type);
    if (type->GetFlags() & asOBJ_GC)
        type->GetEngine()->NotifyGarbageCollectorOfNewObject(container, type);
    return container;
}

/// Assigns the other container (null assigns nothing) and releases the handle the script passed
/// in.
template <class Container> Container& assignFrom(Container* other, Container* container)
{
    container->assign(other);
    if (other)
        other->release();
    return *container;
}

/// "a = b" by reference: also the copy AngelScript itself makes of a container held by a
/// container, a script array, a script class or a by-value parameter.
template <class Container> Container& assignCopy(const Container& other, Container* container)
{
    container->assign(const_cast<Container*>(&other));
    return *container;
}

/// A copy of another container of the same type (null copies nothing); null when an element
/// copy raised, as the script takes no result of a call that raised.
template <class Container> Container* copyContainer(asITypeInfo* type, Container* other)
{
    Container* container = createContainer<Container>(type);
    if (other)
        assignFrom(other, container);
    if (ElementOps::raised(asGetActiveContext())) {
        container->release();
        return nullptr;
    }
    return container;
}

} // namespace Containers

} // namespace qalder

namespace qalder::Containers {

/// Accepts every element type; an instance takes part in the collector only when an element can
/// hold a reference back to it.
bool ContainerTemplateCallback(asITypeInfo* type, bool& dontGarbageCollect);

/// The names one kind's declarations are written with.
struct Names
{
    std::string container; // "Vector<T>"
    std::string iterator;  // "Vector_iterator<T>"
};

/// The counting and collector behaviours of a type the script engine's collector tracks.
template <class C> void registerCollectedCounting(const ScriptApi::TypeBinder& r)
{
    r.behaviour(asBEHAVE_ADDREF, "void f()", &C::addRef);
    r.behaviour(asBEHAVE_RELEASE, "void f()", &C::release);
    r.behaviour(asBEHAVE_GETREFCOUNT, "int f()", &C::refCount);
    r.behaviour(asBEHAVE_SETGCFLAG, "void f()", &C::setGCFlag);
    r.behaviour(asBEHAVE_GETGCFLAG, "bool f()", &C::gcFlag);
    r.behaviour(asBEHAVE_ENUMREFS, "void f(int&in)", &C::enumReferences);
    r.behaviour(asBEHAVE_RELEASEREFS, "void f(int&in)", &C::releaseReferences);
}

/// The counting and collector behaviours of a container type, and the members every kind has.
template <class C> void registerCommonMembers(const ScriptApi::TypeBinder& r, const Names& names)
{
    r.behaviour(asBEHAVE_TEMPLATE_CALLBACK, "bool f(int&in, bool&out)", ContainerTemplateCallback);
    registerCollectedCounting<C>(r);
    r.behaviour(asBEHAVE_FACTORY, (names.container + "@ f(int&in)").c_str(), createContainer<C>);
    r.behaviour(asBEHAVE_FACTORY, (names.container + "@ f(int&in, " + names.container + "@)").c_str(),
                copyContainer<C>);
    r.method((names.container + " &opAssign(const " + names.container + "&in)").c_str(), assignCopy<C>);
    r.method((names.container + " &swap(" + names.container + " &inout)").c_str(), &C::swapWith);
    r.method("void SetDirectcomp(bool)", &C::setDirect);
    r.method("void clear()", &C::clear);
    r.method("bool empty() const", &C::empty);
    r.method("int size() const", &C::size);
    r.method((names.iterator + " begin()").c_str(), &C::begin);
    r.method((names.iterator + " end()").c_str(), &C::end);
}

} // namespace qalder::Containers
