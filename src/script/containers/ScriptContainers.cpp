#include "script/containers/ScriptContainers.h"

#include "core/String.h"
#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"
#include "script/ScriptRegistrar.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace qalder {

using namespace ScriptRegistrar;

namespace {

/// Type user-data slot of the per-instance description.
constexpr asPWORD InfoUserDataType = 1038;

const char* const OutOfRange = "Index out of range";
const char* const Empty = "Container is empty";
const char* const Stale = "Iterator used after its container changed";
const char* const AtEnd = "Iterator is at the end";
const char* const InUse = "Container is in use by a comparison";

/// One stored element: the bytes of a primitive, or an object or handle pointer.
union Slot
{
    uint64_t bits;
    void* object;
};

enum class Kind : uint8_t
{
    Bool,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Float,
    Double,
    String,
    Object,
    Handle
};

template <class T> T load(Slot slot)
{
    T value;
    std::memcpy(&value, &slot.bits, sizeof value);
    return value;
}

template <class T> int order(Slot a, Slot b)
{
    T x = load<T>(a);
    T y = load<T>(b);
    return x < y ? -1 : (y < x ? 1 : 0);
}

/// Runs the script methods that compare and hash elements: on the calling script's context
/// when there is one (its state pushed), else on one borrowed from the engine. A failed call
/// makes every later one fail too, and finish() turns the failure into a script exception.
class Caller
{
public:
    explicit Caller(asIScriptEngine* engine) : engine_(engine) {}
    ~Caller() { release(); }

    bool busy() const { return busy_; }
    bool failed() const { return failed_; }

    void fail(const char* text)
    {
        if (!failed_) {
            failed_ = true;
            failure_ = text;
        }
    }

    /// Calls function on object with argument (a reference) or none; false when it failed.
    bool call(asIScriptFunction* function, void* object, void* argument, asQWORD& result)
    {
        result = 0;
        if (failed_)
            return false;
        if (context_ == nullptr) {
            asIScriptContext* active = asGetActiveContext();
            if (active && active->GetEngine() == engine_ && active->PushState() >= 0) {
                context_ = active;
                nested_ = true;
            } else {
                context_ = engine_->RequestContext();
                nested_ = false;
            }
            if (context_ == nullptr) {
                fail("Out of script contexts");
                return false;
            }
        }
        busy_ = true;
        int state = context_->Prepare(function);
        if (state >= 0)
            state = context_->SetObject(object);
        if (state >= 0 && argument)
            state = context_->SetArgAddress(0, argument);
        if (state >= 0)
            state = context_->Execute();
        busy_ = false;
        if (state != asEXECUTION_FINISHED) {
            const char* text = state == asEXECUTION_EXCEPTION ? context_->GetExceptionString() : nullptr;
            fail(text ? text : "A comparison did not finish");
            return false;
        }
        int typeId = function->GetReturnTypeId();
        if (typeId == asTYPEID_BOOL || typeId == asTYPEID_INT8 || typeId == asTYPEID_UINT8)
            result = context_->GetReturnByte();
        else if (typeId == asTYPEID_INT64 || typeId == asTYPEID_UINT64)
            result = context_->GetReturnQWord();
        else if (typeId == asTYPEID_INT16 || typeId == asTYPEID_UINT16)
            result = context_->GetReturnWord();
        else
            result = context_->GetReturnDWord();
        return true;
    }

    /// Ends an operation: gives the context back and reports a failed call.
    void finish()
    {
        release();
        if (failed_) {
            failed_ = false;
            ScriptApi::setScriptException(failure_.c_str());
        }
    }

private:
    void release()
    {
        if (context_ == nullptr)
            return;
        if (nested_)
            context_->PopState();
        else
            engine_->ReturnContext(context_);
        context_ = nullptr;
    }

    asIScriptEngine* engine_;
    asIScriptContext* context_ = nullptr;
    bool nested_ = false;
    bool busy_ = false;
    bool failed_ = false;
    std::string failure_;
};

/// Finds a method of the type taking one "const T &in" of the type itself (or none when
/// withArgument is false) and returning one of the given type ids.
asIScriptFunction* findMethod(asITypeInfo* type, const char* name, bool withArgument,
                              std::initializer_list<int> results)
{
    if (type == nullptr)
        return nullptr;
    for (asUINT i = 0; i < type->GetMethodCount(); ++i) {
        asIScriptFunction* function = type->GetMethodByIndex(i);
        if (std::strcmp(function->GetName(), name) != 0)
            continue;
        bool resultFits = false;
        for (int result : results)
            resultFits = resultFits || function->GetReturnTypeId() == result;
        if (!resultFits)
            continue;
        if (!withArgument) {
            if (function->GetParamCount() == 0)
                return function;
            continue;
        }
        if (function->GetParamCount() != 1)
            continue;
        int paramType = 0;
        asDWORD flags = 0;
        function->GetParam(0, &paramType, &flags);
        if ((paramType & ~asTYPEID_OBJHANDLE) == type->GetTypeId() && !(paramType & asTYPEID_OBJHANDLE) &&
            (flags & asTM_INREF))
            return function;
    }
    return nullptr;
}

/// How the containers store, copy, compare and hash one element type.
struct ElementType
{
    asIScriptEngine* engine = nullptr;
    int typeId = 0;
    asITypeInfo* type = nullptr;
    Kind kind = Kind::Int32;
    asIScriptFunction* compareFunction = nullptr;
    asIScriptFunction* equalsFunction = nullptr;
    asIScriptFunction* hashFunction = nullptr;

    void describe(asIScriptEngine* scriptEngine, int id)
    {
        engine = scriptEngine;
        typeId = id;
        if (id & asTYPEID_OBJHANDLE)
            kind = Kind::Handle;
        else if (id & asTYPEID_MASK_OBJECT)
            kind = id == engine->GetStringFactoryReturnTypeId() ? Kind::String : Kind::Object;
        else
            kind = primitiveKind(id);
        if (kind >= Kind::String) {
            type = engine->GetTypeInfoById(id);
            if (kind != Kind::String) {
                compareFunction = findMethod(type, "opCmp", true, {asTYPEID_INT32});
                equalsFunction = findMethod(type, "opEquals", true, {asTYPEID_BOOL});
                hashFunction = findMethod(type, "hash", false,
                                          {asTYPEID_INT32, asTYPEID_UINT32, asTYPEID_INT64, asTYPEID_UINT64});
            }
        }
    }

    static Kind primitiveKind(int id)
    {
        switch (id) {
        case asTYPEID_BOOL: return Kind::Bool;
        case asTYPEID_INT8: return Kind::Int8;
        case asTYPEID_INT16: return Kind::Int16;
        case asTYPEID_INT64: return Kind::Int64;
        case asTYPEID_UINT8: return Kind::UInt8;
        case asTYPEID_UINT16: return Kind::UInt16;
        case asTYPEID_UINT32: return Kind::UInt32;
        case asTYPEID_UINT64: return Kind::UInt64;
        case asTYPEID_FLOAT: return Kind::Float;
        case asTYPEID_DOUBLE: return Kind::Double;
        default: return Kind::Int32; // int and every enum
        }
    }

    size_t byteSize() const
    {
        switch (kind) {
        case Kind::Bool:
        case Kind::Int8:
        case Kind::UInt8: return 1;
        case Kind::Int16:
        case Kind::UInt16: return 2;
        case Kind::Int32:
        case Kind::UInt32:
        case Kind::Float: return 4;
        default: return 8;
        }
    }

    bool isObject() const { return kind >= Kind::String; }
    /// Whether the collector must be told about a stored pointer.
    bool collectable() const
    {
        return kind == Kind::Handle || (kind == Kind::Object && (type->GetFlags() & asOBJ_REF));
    }

    /// The element a "const T &in" argument names, without copying it.
    Slot view(const void* value) const
    {
        Slot slot{};
        // Script stack slots are only 4-byte aligned: read a handle bytewise.
        if (kind == Kind::Handle)
            std::memcpy(&slot.object, value, sizeof slot.object);
        else if (isObject())
            slot.object = const_cast<void*>(value);
        else
            std::memcpy(&slot.bits, value, byteSize());
        return slot;
    }

    /// A stored copy of the argument; false (with a script exception) when it cannot be made.
    bool copy(const void* value, Slot& out) const
    {
        out = view(value);
        if (kind == Kind::Handle) {
            if (out.object)
                engine->AddRefScriptObject(out.object, type);
        } else if (isObject()) {
            out.object = engine->CreateScriptObjectCopy(const_cast<void*>(value), type);
            if (out.object == nullptr) {
                ScriptApi::setScriptException("The container cannot copy the element");
                return false;
            }
        }
        return true;
    }

    /// A default element: zero, a null handle or a default-made object.
    bool makeDefault(Slot& out) const
    {
        out = Slot{};
        if (kind == Kind::String || kind == Kind::Object) {
            out.object = engine->CreateScriptObject(type);
            if (out.object == nullptr) {
                ScriptApi::setScriptException("The container cannot make a default element");
                return false;
            }
        }
        return true;
    }

    void assign(Slot& slot, const void* value) const
    {
        if (kind == Kind::Handle) {
            void* previous = slot.object;
            std::memcpy(&slot.object, value, sizeof slot.object);
            if (slot.object)
                engine->AddRefScriptObject(slot.object, type);
            if (previous)
                engine->ReleaseScriptObject(previous, type);
        } else if (isObject()) {
            engine->AssignScriptObject(slot.object, const_cast<void*>(value), type);
        } else {
            std::memcpy(&slot.bits, value, byteSize());
        }
    }

    void destroy(Slot& slot) const
    {
        if (isObject() && slot.object)
            engine->ReleaseScriptObject(slot.object, type);
        slot = Slot{};
    }

    /// What a "T &" result hands the script.
    void* address(Slot& slot) const { return kind == Kind::Handle || !isObject() ? &slot : slot.object; }

    int compare(Slot a, Slot b, Caller& caller) const
    {
        switch (kind) {
        case Kind::Bool:
        case Kind::UInt8: return order<uint8_t>(a, b);
        case Kind::Int8: return order<int8_t>(a, b);
        case Kind::Int16: return order<int16_t>(a, b);
        case Kind::Int32: return order<int32_t>(a, b);
        case Kind::Int64: return order<int64_t>(a, b);
        case Kind::UInt16: return order<uint16_t>(a, b);
        case Kind::UInt32: return order<uint32_t>(a, b);
        case Kind::UInt64: return order<uint64_t>(a, b);
        case Kind::Float: return order<float>(a, b);
        case Kind::Double: return order<double>(a, b);
        case Kind::String: return compareBytes(a, b);
        case Kind::Handle:
            if (a.object == b.object)
                return 0;
            if (a.object == nullptr || b.object == nullptr)
                return a.object == nullptr ? -1 : 1;
            if (compareFunction == nullptr)
                return std::less<void*>()(a.object, b.object) ? -1 : 1;
            break;
        case Kind::Object:
            if (compareFunction == nullptr) {
                caller.fail("The element type has no opCmp");
                return 0;
            }
            break;
        }
        asQWORD result = 0;
        caller.call(compareFunction, a.object, b.object, result);
        return static_cast<int32_t>(static_cast<uint32_t>(result));
    }

    bool equal(Slot a, Slot b, Caller& caller) const
    {
        if (kind == Kind::Float)
            return load<float>(a) == load<float>(b);
        if (kind == Kind::Double)
            return load<double>(a) == load<double>(b);
        if (!isObject())
            return a.bits == b.bits;
        if (kind == Kind::String)
            return compareBytes(a, b) == 0;
        if (kind == Kind::Handle) {
            if (a.object == b.object)
                return true;
            if (a.object == nullptr || b.object == nullptr || (!equalsFunction && !compareFunction))
                return false;
        }
        asQWORD result = 0;
        if (equalsFunction) {
            caller.call(equalsFunction, a.object, b.object, result);
            return (result & 0xFF) != 0;
        }
        return compare(a, b, caller) == 0;
    }

    size_t hash(Slot a, Caller& caller) const
    {
        switch (kind) {
        case Kind::Float: return load<float>(a) == 0.0f ? 0 : std::hash<uint64_t>()(a.bits);
        case Kind::Double: return load<double>(a) == 0.0 ? 0 : std::hash<uint64_t>()(a.bits);
        case Kind::String: {
            const auto* text = static_cast<const String*>(a.object);
            return std::hash<std::string_view>()(
                std::string_view(text->getData() ? text->getData() : "", text->length()));
        }
        case Kind::Handle:
        case Kind::Object:
            if (a.object == nullptr)
                return 0;
            if (hashFunction) {
                asQWORD result = 0;
                caller.call(hashFunction, a.object, nullptr, result);
                return std::hash<uint64_t>()(result);
            }
            // Equal objects must meet in one bucket; only identity allows more than one.
            if (kind == Kind::Handle && !equalsFunction && !compareFunction)
                return std::hash<void*>()(a.object);
            return 0;
        default: return std::hash<uint64_t>()(a.bits);
        }
    }

private:
    static int compareBytes(Slot a, Slot b)
    {
        const auto* x = static_cast<const String*>(a.object);
        const auto* y = static_cast<const String*>(b.object);
        uint32_t shorter = std::min(x->length(), y->length());
        int result = shorter > 0 ? std::memcmp(x->getData(), y->getData(), shorter) : 0;
        if (result != 0)
            return result < 0 ? -1 : 1;
        return x->length() < y->length() ? -1 : (x->length() > y->length() ? 1 : 0);
    }
};

/// What a template instance knows: its element types and its iterator type.
struct ContainerInfo
{
    ElementType element; // T, or the key of a map
    ElementType mapped;  // the value of a map
    bool isMap = false;
    asITypeInfo* iteratorType = nullptr;
};

void cleanupInfo(asITypeInfo* type)
{
    delete static_cast<ContainerInfo*>(type->GetUserData(InfoUserDataType));
}

const ContainerInfo* infoOf(asITypeInfo* type)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    auto* info = static_cast<ContainerInfo*>(type->GetUserData(InfoUserDataType));
    if (info == nullptr) {
        info = new ContainerInfo;
        asIScriptEngine* engine = type->GetEngine();
        info->element.describe(engine, type->GetSubTypeId(0));
        info->isMap = type->GetSubTypeCount() > 1;
        if (info->isMap)
            info->mapped.describe(engine, type->GetSubTypeId(1));
        asIScriptFunction* begin = type->GetMethodByName("begin");
        info->iteratorType = begin ? engine->GetTypeInfoById(begin->GetReturnTypeId()) : nullptr;
        type->SetUserData(info, InfoUserDataType);
    }
    return info;
}

class ScriptContainer;

struct Less
{
    ScriptContainer* owner;
    const ElementType* type;
    bool operator()(Slot a, Slot b) const;
};
struct Hash
{
    ScriptContainer* owner;
    const ElementType* type;
    size_t operator()(Slot a) const;
};
struct Equal
{
    ScriptContainer* owner;
    const ElementType* type;
    bool operator()(Slot a, Slot b) const;
};

using VectorStore = std::vector<Slot>;
using ListStore = std::list<Slot>;
using DequeStore = std::deque<Slot>;
using SetStore = std::set<Slot, Less>;
using UnorderedSetStore = std::unordered_set<Slot, Hash, Equal>;
using MapStore = std::map<Slot, Slot, Less>;
using UnorderedMapStore = std::unordered_map<Slot, Slot, Hash, Equal>;

/// Where an iterator stands: an index for the indexed kinds, else the store's iterator.
using Position = std::variant<size_t, ListStore::iterator, SetStore::iterator, UnorderedSetStore::iterator,
                              MapStore::iterator, UnorderedMapStore::iterator>;

/// The reference count and collector flag of the containers and the iterators.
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

/// What every container kind shares: counting, collection, the change count that makes old
/// iterators stale, and the walk the iterators and the collector use.
class ScriptContainer : public Collected
{
public:
    explicit ScriptContainer(asITypeInfo* type) : caller_(type->GetEngine()), type_(type), info_(infoOf(type))
    {
        type_->AddRef();
    }
    ~ScriptContainer() override { type_->Release(); }

    void enumReferences(asIScriptEngine* engine)
    {
        const ElementType& values = info_->isMap ? info_->mapped : info_->element;
        for (Position position = first(); !atEnd(position); advance(position)) {
            if (info_->isMap && info_->element.collectable() && keyAt(position)->object)
                engine->GCEnumCallback(keyAt(position)->object);
            if (values.collectable() && valueAt(position)->object)
                engine->GCEnumCallback(valueAt(position)->object);
        }
    }
    void releaseReferences(asIScriptEngine* /*engine*/) { clear(); }

    int size() const { return static_cast<int>(count()); }
    bool empty() const { return count() == 0; }
    void clear()
    {
        Operation operation(*this);
        if (operation) {
            changed();
            clearAll();
        }
    }
    ContainerIterator* begin();
    ContainerIterator* end();

    // The walk: positions from first() until atEnd().
    virtual size_t count() const = 0;
    virtual Position first() = 0;
    virtual Position past() = 0;
    virtual bool atEnd(const Position& position) const = 0;
    virtual void advance(Position& position) = 0;
    virtual Slot* valueAt(const Position& position) = 0;
    virtual Slot* keyAt(const Position& /*position*/) { return nullptr; }

    uint64_t version() const { return version_; }
    const ContainerInfo& info() const { return *info_; }
    const ElementType& element() const { return info_->element; }
    Caller& caller() { return caller_; }

    /// Every script-facing call runs as one operation: refused while a comparison of this
    /// container runs script code, and a failed comparison ends as a script exception.
    class Operation
    {
    public:
        explicit Operation(ScriptContainer& container) : container_(container), usable_(!container.caller_.busy())
        {
            if (!usable_)
                ScriptApi::setScriptException(InUse);
        }
        ~Operation()
        {
            if (usable_)
                container_.caller_.finish();
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        explicit operator bool() const { return usable_; }

    private:
        ScriptContainer& container_;
        bool usable_;
    };

protected:
    /// Takes every element out, then releases them: a destructor that runs script code sees
    /// the container already empty.
    virtual void clearAll() = 0;
    void changed() { ++version_; }

    Caller caller_;

private:
    asITypeInfo* type_;
    const ContainerInfo* info_;
    uint64_t version_ = 0;
};

bool Less::operator()(Slot a, Slot b) const
{
    // The common keys skip the general comparison.
    switch (type->kind) {
    case Kind::Int32: return load<int32_t>(a) < load<int32_t>(b);
    case Kind::UInt32: return load<uint32_t>(a) < load<uint32_t>(b);
    case Kind::Int64: return load<int64_t>(a) < load<int64_t>(b);
    default: return type->compare(a, b, owner->caller()) < 0;
    }
}
size_t Hash::operator()(Slot a) const
{
    return type->hash(a, owner->caller());
}
bool Equal::operator()(Slot a, Slot b) const
{
    return type->equal(a, b, owner->caller());
}

/// A stable merge sort that stays inside the buffer whatever the comparison answers.
template <class Before> void mergeSort(std::vector<Slot>& items, Before before)
{
    const size_t n = items.size();
    std::vector<Slot> buffer(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t low = 0; low < n; low += 2 * width) {
            size_t middle = std::min(low + width, n);
            size_t high = std::min(low + 2 * width, n);
            size_t i = low;
            size_t j = middle;
            size_t k = low;
            while (i < middle && j < high)
                buffer[k++] = before(items[j], items[i]) ? items[j++] : items[i++];
            while (i < middle)
                buffer[k++] = items[i++];
            while (j < high)
                buffer[k++] = items[j++];
        }
        items.swap(buffer);
    }
}

template <class T> void sortPrimitives(std::vector<Slot>& items, bool ascending)
{
    if (ascending)
        mergeSort(items, [](Slot a, Slot b) { return load<T>(a) < load<T>(b); });
    else
        mergeSort(items, [](Slot a, Slot b) { return load<T>(b) < load<T>(a); });
}

void sortSlots(std::vector<Slot>& items, const ElementType& type, Caller& caller, bool ascending)
{
    switch (type.kind) {
    case Kind::Bool:
    case Kind::UInt8: return sortPrimitives<uint8_t>(items, ascending);
    case Kind::Int8: return sortPrimitives<int8_t>(items, ascending);
    case Kind::Int16: return sortPrimitives<int16_t>(items, ascending);
    case Kind::Int32: return sortPrimitives<int32_t>(items, ascending);
    case Kind::Int64: return sortPrimitives<int64_t>(items, ascending);
    case Kind::UInt16: return sortPrimitives<uint16_t>(items, ascending);
    case Kind::UInt32: return sortPrimitives<uint32_t>(items, ascending);
    case Kind::UInt64: return sortPrimitives<uint64_t>(items, ascending);
    case Kind::Float: return sortPrimitives<float>(items, ascending);
    case Kind::Double: return sortPrimitives<double>(items, ascending);
    default:
        mergeSort(items, [&](Slot a, Slot b) {
            return ascending ? type.compare(a, b, caller) < 0 : type.compare(b, a, caller) < 0;
        });
    }
}

/// An iterator of any container kind. It holds its container, so it can always tell whether
/// the container changed since it was made.
class ContainerIterator final : public Collected
{
public:
    static ContainerIterator* create(ScriptContainer* container, const Position& position, bool started)
    {
        asITypeInfo* type = container->info().iteratorType;
        if (type == nullptr) {
            ScriptApi::setScriptException("The container has no iterator type");
            return nullptr;
        }
        auto* iterator = new ContainerIterator(type, container, position, started);
        if (type->GetFlags() & asOBJ_GC)
            type->GetEngine()->NotifyGarbageCollectorOfNewObject(iterator, type);
        return iterator;
    }
    ~ContainerIterator() override
    {
        if (container_)
            container_->release();
        type_->Release();
    }

    void enumReferences(asIScriptEngine* engine)
    {
        if (container_)
            engine->GCEnumCallback(container_);
    }
    void releaseReferences(asIScriptEngine* /*engine*/)
    {
        if (container_)
            container_->release();
        container_ = nullptr;
    }

    bool isValid() const { return container_ && container_->version() == version_; }

    /// The first call says whether there is an element; each later one steps to the next.
    bool next()
    {
        if (!usable())
            return false;
        if (!started_) {
            started_ = true;
            return !container_->atEnd(position_);
        }
        if (container_->atEnd(position_))
            return false;
        container_->advance(position_);
        return !container_->atEnd(position_);
    }

    bool isEnd() const { return usable() && container_->atEnd(position_); }

    void* value()
    {
        Slot* slot = element(false);
        return slot ? values().address(*slot) : nullptr;
    }
    void* key()
    {
        Slot* slot = element(true);
        return slot ? container_->element().address(*slot) : nullptr;
    }
    void setValue(const void* value)
    {
        if (Slot* slot = element(false))
            values().assign(*slot, value);
    }

    bool equals(const ContainerIterator& other) const
    {
        if (container_ != other.container_)
            return false;
        if (!usable() || !other.usable())
            return false;
        return position_ == other.position_ && started_ == other.started_;
    }

    ContainerIterator& assign(const ContainerIterator& other)
    {
        if (&other == this)
            return *this;
        if (other.container_)
            other.container_->addRef();
        if (container_)
            container_->release();
        container_ = other.container_;
        position_ = other.position_;
        version_ = other.version_;
        started_ = other.started_;
        return *this;
    }

private:
    ContainerIterator(asITypeInfo* type, ScriptContainer* container, const Position& position, bool started)
        : type_(type), container_(container), position_(position), version_(container->version()), started_(started)
    {
        type_->AddRef();
        container_->addRef();
    }

    const ElementType& values() const
    {
        return container_->info().isMap ? container_->info().mapped : container_->element();
    }

    bool usable() const
    {
        if (!isValid()) {
            ScriptApi::setScriptException(Stale);
            return false;
        }
        if (container_->caller().busy()) {
            ScriptApi::setScriptException(InUse);
            return false;
        }
        return true;
    }

    Slot* element(bool wantKey)
    {
        if (!usable())
            return nullptr;
        if (container_->atEnd(position_)) {
            ScriptApi::setScriptException(AtEnd);
            return nullptr;
        }
        return wantKey ? container_->keyAt(position_) : container_->valueAt(position_);
    }

    asITypeInfo* type_;
    ScriptContainer* container_;
    Position position_;
    uint64_t version_;
    bool started_;
};

ContainerIterator* ScriptContainer::begin()
{
    Operation operation(*this);
    return operation ? ContainerIterator::create(this, first(), false) : nullptr;
}
ContainerIterator* ScriptContainer::end()
{
    Operation operation(*this);
    return operation ? ContainerIterator::create(this, past(), true) : nullptr;
}

template <class Container> Container* createContainer(asITypeInfo* type)
{
    auto* container = new Container(type);
    if (type->GetFlags() & asOBJ_GC)
        type->GetEngine()->NotifyGarbageCollectorOfNewObject(container, type);
    return container;
}

/// Vector, List and Deque.
template <class Store> class Sequence final : public ScriptContainer
{
public:
    static constexpr bool Indexed = !std::is_same_v<Store, ListStore>;
    static constexpr bool HasFront = !std::is_same_v<Store, VectorStore>;

    explicit Sequence(asITypeInfo* type) : ScriptContainer(type) {}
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
    Slot* valueAt(const Position& position) override
    {
        if constexpr (Indexed)
            return &store_[std::get<size_t>(position)];
        else
            return &*std::get<ListStore::iterator>(position);
    }

    void pushBack(const void* value)
    {
        Operation operation(*this);
        Slot slot;
        if (operation && element().copy(value, slot)) {
            store_.push_back(slot);
            changed();
        }
    }
    void pushFront(const void* value)
    {
        Operation operation(*this);
        Slot slot;
        if (operation && element().copy(value, slot)) {
            store_.push_front(slot);
            changed();
        }
    }
    void popBack()
    {
        Operation operation(*this);
        if (operation && nonEmpty()) {
            Slot slot = store_.back();
            store_.pop_back();
            changed();
            element().destroy(slot);
        }
    }
    void popFront()
    {
        Operation operation(*this);
        if (operation && nonEmpty()) {
            Slot slot = store_.front();
            store_.pop_front();
            changed();
            element().destroy(slot);
        }
    }
    void* back()
    {
        Operation operation(*this);
        return operation && nonEmpty() ? element().address(store_.back()) : nullptr;
    }
    void* front()
    {
        Operation operation(*this);
        return operation && nonEmpty() ? element().address(store_.front()) : nullptr;
    }
    void* at(int index)
    {
        Operation operation(*this);
        if (!operation)
            return nullptr;
        if (index < 0 || static_cast<size_t>(index) >= store_.size()) {
            ScriptApi::setScriptException(OutOfRange);
            return nullptr;
        }
        return element().address(store_[static_cast<size_t>(index)]);
    }

    bool contains(const void* value) { return countOf(value, true) > 0; }
    int countOf(const void* value) { return countOf(value, false); }

    bool eraseValue(const void* value)
    {
        Operation operation(*this);
        if (!operation)
            return false;
        Slot wanted = element().view(value);
        for (auto it = store_.begin(); it != store_.end() && !caller_.failed(); ++it) {
            if (element().equal(*it, wanted, caller_)) {
                Slot slot = *it;
                store_.erase(it);
                changed();
                element().destroy(slot);
                return true;
            }
        }
        return false;
    }
    void eraseAt(int position)
    {
        Operation operation(*this);
        if (!operation)
            return;
        if (position < 0 || static_cast<size_t>(position) >= store_.size()) {
            ScriptApi::setScriptException(OutOfRange);
            return;
        }
        Slot slot = store_[static_cast<size_t>(position)];
        store_.erase(store_.begin() + position);
        changed();
        element().destroy(slot);
    }

    void sort(bool ascending)
    {
        Operation operation(*this);
        if (!operation)
            return;
        std::vector<Slot> items(store_.begin(), store_.end());
        sortSlots(items, element(), caller_, ascending);
        // A failed comparison leaves the order as it was; the elements are the same either way.
        if (!caller_.failed())
            std::copy(items.begin(), items.end(), store_.begin());
        changed();
    }

protected:
    void clearAll() override
    {
        Store old;
        old.swap(store_);
        for (Slot& slot : old)
            element().destroy(slot);
    }

private:
    bool nonEmpty() const
    {
        if (store_.empty())
            ScriptApi::setScriptException(Empty);
        return !store_.empty();
    }

    int countOf(const void* value, bool firstOnly)
    {
        Operation operation(*this);
        if (!operation)
            return 0;
        Slot wanted = element().view(value);
        int found = 0;
        for (auto it = store_.begin(); it != store_.end() && !caller_.failed(); ++it) {
            if (element().equal(*it, wanted, caller_)) {
                ++found;
                if (firstOnly)
                    break;
            }
        }
        return found;
    }

    Store store_;
};

/// The element type of a set store, from its comparator or hasher.
template <class Store> Store makeStore(ScriptContainer* owner, const ElementType* type)
{
    if constexpr (std::is_same_v<Store, SetStore> || std::is_same_v<Store, MapStore>)
        return Store(Less{owner, type});
    else
        return Store(16, Hash{owner, type}, Equal{owner, type});
}

/// Set and Unordered_set.
template <class Store> class SetContainer final : public ScriptContainer
{
public:
    explicit SetContainer(asITypeInfo* type) : ScriptContainer(type), store_(makeStore<Store>(this, &element())) {}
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

    void insert(const void* value)
    {
        Operation operation(*this);
        if (!operation || store_.find(element().view(value)) != store_.end() || caller_.failed())
            return;
        Slot slot;
        if (!element().copy(value, slot))
            return;
        auto placed = store_.insert(slot);
        if (!placed.second)
            element().destroy(slot);
        else
            changed();
    }
    bool erase(const void* value)
    {
        Operation operation(*this);
        if (!operation)
            return false;
        auto it = store_.find(element().view(value));
        if (it == store_.end() || caller_.failed())
            return false;
        Slot slot = *it;
        store_.erase(it);
        changed();
        element().destroy(slot);
        return true;
    }
    bool contains(const void* value) { return countOf(value) > 0; }
    int countOf(const void* value)
    {
        Operation operation(*this);
        return operation && store_.find(element().view(value)) != store_.end() && !caller_.failed() ? 1 : 0;
    }

protected:
    void clearAll() override
    {
        Store old = makeStore<Store>(this, &element());
        old.swap(store_);
        for (const Slot& slot : old)
            element().destroy(const_cast<Slot&>(slot));
    }

private:
    Store store_;
};

/// Map and Unordered_map.
template <class Store> class MapContainer final : public ScriptContainer
{
public:
    explicit MapContainer(asITypeInfo* type) : ScriptContainer(type), store_(makeStore<Store>(this, &element())) {}
    ~MapContainer() override
    {
        clearAll();
        info().mapped.destroy(missing_);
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

    /// An existing key keeps its value.
    void insert(const void* key, const void* value)
    {
        Operation operation(*this);
        if (!operation || store_.find(element().view(key)) != store_.end() || caller_.failed())
            return;
        place(key, value);
    }
    void erase(const void* key)
    {
        Operation operation(*this);
        if (!operation)
            return;
        auto it = store_.find(element().view(key));
        if (it == store_.end() || caller_.failed())
            return;
        Slot oldKey = it->first;
        Slot oldValue = it->second;
        store_.erase(it);
        changed();
        element().destroy(oldKey);
        info().mapped.destroy(oldValue);
    }
    bool contains(const void* key)
    {
        Operation operation(*this);
        return operation && store_.find(element().view(key)) != store_.end() && !caller_.failed();
    }
    /// The value of the key, or a default value when the key is missing.
    void* find(const void* key)
    {
        bool found = false;
        return find(key, found);
    }
    void* find(const void* key, bool& found)
    {
        found = false;
        Operation operation(*this);
        if (!operation)
            return nullptr;
        auto it = store_.find(element().view(key));
        if (caller_.failed())
            return nullptr;
        if (it != store_.end()) {
            found = true;
            return info().mapped.address(it->second);
        }
        // A fresh default each time: a script may have written into the last one.
        Slot fresh;
        if (!info().mapped.makeDefault(fresh))
            return nullptr;
        Slot previous = missing_;
        missing_ = fresh;
        info().mapped.destroy(previous);
        return info().mapped.address(missing_);
    }
    /// The value of the key, entered with a default value when missing, so "m[k] = v" inserts
    /// or replaces.
    void* at(const void* key)
    {
        Operation operation(*this);
        if (!operation)
            return nullptr;
        auto it = store_.find(element().view(key));
        if (caller_.failed())
            return nullptr;
        if (it == store_.end())
            it = place(key, nullptr);
        return it == store_.end() ? nullptr : info().mapped.address(it->second);
    }

protected:
    void clearAll() override
    {
        Store old = makeStore<Store>(this, &element());
        old.swap(store_);
        for (auto& entry : old) {
            element().destroy(const_cast<Slot&>(entry.first));
            info().mapped.destroy(entry.second);
        }
    }

private:
    /// Enters a copy of the key with a copy of the value (a default one when null).
    typename Store::iterator place(const void* key, const void* value)
    {
        Slot keySlot;
        Slot valueSlot;
        if (!element().copy(key, keySlot))
            return store_.end();
        if (!(value ? info().mapped.copy(value, valueSlot) : info().mapped.makeDefault(valueSlot))) {
            element().destroy(keySlot);
            return store_.end();
        }
        auto placed = store_.emplace(keySlot, valueSlot);
        if (!placed.second) {
            element().destroy(keySlot);
            info().mapped.destroy(valueSlot);
            return store_.end();
        }
        changed();
        return placed.first;
    }

    Store store_;
    Slot missing_{};
};

// Template callbacks: which element types an instance accepts, and whether its instances can
// close a reference cycle.

/// Whether an element of the type can hold a reference back to the container.
bool mayCloseCycle(asIScriptEngine* engine, int typeId)
{
    if (!(typeId & asTYPEID_MASK_OBJECT))
        return false;
    asITypeInfo* type = engine->GetTypeInfoById(typeId);
    const asDWORD flags = type ? type->GetFlags() : static_cast<asDWORD>(asOBJ_GC);
    if (flags & asOBJ_GC)
        return true;
    return (typeId & asTYPEID_OBJHANDLE) && (flags & asOBJ_SCRIPT_OBJECT) && !(flags & asOBJ_NOINHERIT);
}

enum class Needs
{
    Nothing,
    Order,
    Equality
};

bool acceptsElement(asIScriptEngine* engine, int typeId, Needs needs)
{
    if (typeId == asTYPEID_VOID)
        return false;
    if (needs == Needs::Nothing || !(typeId & asTYPEID_MASK_OBJECT) || (typeId & asTYPEID_OBJHANDLE) ||
        typeId == engine->GetStringFactoryReturnTypeId())
        return true;
    ElementType element;
    element.describe(engine, typeId);
    return element.compareFunction || (needs == Needs::Equality && element.equalsFunction);
}

bool templateCallback(asITypeInfo* type, bool& dontGarbageCollect, Needs keyNeeds)
{
    asIScriptEngine* engine = type->GetEngine();
    bool cycles = false;
    for (asUINT i = 0; i < type->GetSubTypeCount(); ++i) {
        int typeId = type->GetSubTypeId(i);
        if (!acceptsElement(engine, typeId, i == 0 ? keyNeeds : Needs::Nothing))
            return false;
        cycles = cycles || mayCloseCycle(engine, typeId);
    }
    dontGarbageCollect = !cycles;
    return true;
}

bool SequenceCallback(asITypeInfo* type, bool& dontGarbageCollect)
{
    return templateCallback(type, dontGarbageCollect, Needs::Nothing);
}
bool OrderedCallback(asITypeInfo* type, bool& dontGarbageCollect)
{
    return templateCallback(type, dontGarbageCollect, Needs::Order);
}
bool HashedCallback(asITypeInfo* type, bool& dontGarbageCollect)
{
    return templateCallback(type, dontGarbageCollect, Needs::Equality);
}

using TemplateCallback = bool (*)(asITypeInfo*, bool&);

/// The counting and collector behaviours that the containers and the iterators share.
template <class T> void registerCounting(const ScriptApi::TypeBinder& r, TemplateCallback callback)
{
    r.behaviour(asBEHAVE_TEMPLATE_CALLBACK, "bool f(int&in, bool&out)", callback);
    r.behaviour(asBEHAVE_ADDREF, "void f()", &T::addRef);
    r.behaviour(asBEHAVE_RELEASE, "void f()", &T::release);
    r.behaviour(asBEHAVE_GETREFCOUNT, "int f()", &T::refCount);
    r.behaviour(asBEHAVE_SETGCFLAG, "void f()", &T::setGCFlag);
    r.behaviour(asBEHAVE_GETGCFLAG, "bool f()", &T::gcFlag);
    r.behaviour(asBEHAVE_ENUMREFS, "void f(int&in)", &T::enumReferences);
    r.behaviour(asBEHAVE_RELEASEREFS, "void f(int&in)", &T::releaseReferences);
}

/// The names one kind's declarations are written with.
struct Names
{
    std::string container; // "Vector<T>"
    std::string iterator;  // "Vector_iterator<T>"
    std::string value;     // "T" or "V"
    std::string key;       // "K" for maps
};

Names namesOf(const char* kind, bool isMap)
{
    std::string parameters = isMap ? "<K,V>" : "<T>";
    return Names{std::string(kind) + parameters, std::string(kind) + "_iterator" + parameters, isMap ? "V" : "T", "K"};
}

void declareKind(asIScriptEngine* engine, const char* kind, bool isMap)
{
    const std::string parameters = isMap ? "<class K, class V>" : "<class T>";
    const asDWORD flags = asOBJ_REF | asOBJ_GC | asOBJ_TEMPLATE;
    objectType(engine, (std::string(kind) + "_iterator" + parameters).c_str(), 0, flags);
    objectType(engine, (std::string(kind) + parameters).c_str(), 0, flags);
}

void registerIterator(asIScriptEngine* engine, const Names& names, bool readOnly, bool isMap, TemplateCallback callback)
{
    using I = ContainerIterator;
    const ScriptApi::TypeBinder r(engine, names.iterator.c_str());
    const std::string& v = names.value;
    registerCounting<I>(r, callback);
    const std::string valueRef = readOnly ? "const " + v + " &" : v + " &";
    const std::string constness = readOnly ? " const" : "";
    r.method((valueRef + "get_value()" + constness).c_str(), &I::value);
    if (!readOnly)
        r.method(("void set_value(const " + v + "&in)").c_str(), &I::setValue);
    r.method((valueRef + "current()" + constness).c_str(), &I::value);
    if (isMap) {
        const std::string keyRef = "const " + names.key + " &";
        r.method((keyRef + "get_key() const").c_str(), &I::key);
        r.method((keyRef + "current_key() const").c_str(), &I::key);
        r.method((v + " &current_value()").c_str(), &I::value);
    }
    r.method("bool next()", &I::next);
    r.method("bool opPostInc()", &I::next);
    r.method("bool IsEnd() const", &I::isEnd);
    r.method("bool IsValid() const", &I::isValid);
    r.method(("bool opEquals(const " + names.iterator + "&in) const").c_str(), &I::equals);
    r.method((names.iterator + " &opAssign(const " + names.iterator + "&in)").c_str(), &I::assign);
}

/// The members every container kind shares.
template <class Container>
void registerContainer(const ScriptApi::TypeBinder& r, const Names& names, TemplateCallback callback)
{
    registerCounting<ScriptContainer>(r, callback);
    r.behaviour(asBEHAVE_FACTORY, (names.container + "@ f(int&in)").c_str(), createContainer<Container>);
    r.method("int size() const", &ScriptContainer::size);
    r.method("bool empty() const", &ScriptContainer::empty);
    r.method("void clear()", &ScriptContainer::clear);
    r.method((names.iterator + "@ begin()").c_str(), &ScriptContainer::begin);
    r.method((names.iterator + "@ end()").c_str(), &ScriptContainer::end);
}

template <class Store> void registerSequence(asIScriptEngine* engine, const char* kind)
{
    using C = Sequence<Store>;
    const Names names = namesOf(kind, false);
    registerIterator(engine, names, false, false, SequenceCallback);
    const ScriptApi::TypeBinder r(engine, names.container.c_str());
    registerContainer<C>(r, names, SequenceCallback);
    r.method("void push_back(const T&in)", &C::pushBack);
    r.method("void pop_back()", &C::popBack);
    r.method("T &back()", &C::back);
    r.method("T &front()", &C::front);
    r.method("bool contains(const T&in)", &C::contains);
    r.method<int(const void*)>("int count(const T&in)", &C::countOf);
    r.method("bool erase(const T&in value)", &C::eraseValue);
    r.method("void sort(bool ascending)", &C::sort);
    if constexpr (C::Indexed) {
        r.method("T &opIndex(int)", &C::at);
        r.method("void erase(int position)", &C::eraseAt);
    }
    if constexpr (C::HasFront) {
        r.method("void push_front(const T&in)", &C::pushFront);
        r.method("void pop_front()", &C::popFront);
    }
}

template <class Store> void registerSet(asIScriptEngine* engine, const char* kind, TemplateCallback callback)
{
    using C = SetContainer<Store>;
    const Names names = namesOf(kind, false);
    registerIterator(engine, names, true, false, callback);
    const ScriptApi::TypeBinder r(engine, names.container.c_str());
    registerContainer<C>(r, names, callback);
    r.method("void insert(const T&in)", &C::insert);
    r.method("bool erase(const T&in)", &C::erase);
    r.method("bool contains(const T&in)", &C::contains);
    r.method("int count(const T&in)", &C::countOf);
}

template <class Store> void registerMap(asIScriptEngine* engine, const char* kind, TemplateCallback callback)
{
    using C = MapContainer<Store>;
    const Names names = namesOf(kind, true);
    registerIterator(engine, names, false, true, callback);
    const ScriptApi::TypeBinder r(engine, names.container.c_str());
    registerContainer<C>(r, names, callback);
    r.method("void insert(const K&in, const V&in)", &C::insert);
    r.method("void erase(const K&in)", &C::erase);
    r.method<void*(const void*)>("V &find(const K&in)", &C::find);
    r.method<void*(const void*, bool&)>("V &find(const K&in, bool &out)", &C::find);
    r.method("bool contains(const K&in)", &C::contains);
    r.method("V &opIndex(const K&in)", &C::at);
}

} // namespace

void registerScriptContainers(asIScriptEngine* engine)
{
    engine->SetTypeInfoUserDataCleanupCallback(cleanupInfo, InfoUserDataType);
    // Every type first: the iterator types are named by the containers' methods.
    for (const char* kind : {"Vector", "List", "Deque", "Set", "Unordered_set"})
        declareKind(engine, kind, false);
    for (const char* kind : {"Map", "Unordered_map"})
        declareKind(engine, kind, true);

    registerSequence<VectorStore>(engine, "Vector");
    registerSequence<ListStore>(engine, "List");
    registerSequence<DequeStore>(engine, "Deque");
    registerSet<SetStore>(engine, "Set", OrderedCallback);
    registerSet<UnorderedSetStore>(engine, "Unordered_set", HashedCallback);
    registerMap<MapStore>(engine, "Map", OrderedCallback);
    registerMap<UnorderedMapStore>(engine, "Unordered_map", HashedCallback);
}

} // namespace qalder
