#pragma once

// What a script template type needs to hold elements of any script type: how to store, copy,
// destroy, compare and hash one element, and how to call the element's script methods
// (opCmp, opEquals, hash(), or a script comparator) from native code.

#include "script/CollectorPacing.h"
#include "script/ScriptFrame.h"

#include <angelscript.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace qalder::ElementOps {

/// One stored element: the bytes of a primitive, or an object or handle pointer.
union Slot
{
    uint64_t bits;
    void* object;
};

enum class Kind : uint8_t
{
    Boolean,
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

/// Calls visit(std::type_identity<T>{}) with the type a primitive kind is stored as (a bool as
/// uint8_t) and returns what it answers. Only for primitive kinds.
template <class Visit> decltype(auto) visitPrimitive(Kind kind, Visit&& visit)
{
    switch (kind) {
    case Kind::Boolean:
    case Kind::UInt8: return visit(std::type_identity<uint8_t>{});
    case Kind::Int8: return visit(std::type_identity<int8_t>{});
    case Kind::Int16: return visit(std::type_identity<int16_t>{});
    case Kind::Int64: return visit(std::type_identity<int64_t>{});
    case Kind::UInt16: return visit(std::type_identity<uint16_t>{});
    case Kind::UInt32: return visit(std::type_identity<uint32_t>{});
    case Kind::UInt64: return visit(std::type_identity<uint64_t>{});
    case Kind::Float: return visit(std::type_identity<float>{});
    case Kind::Double: return visit(std::type_identity<double>{});
    default: return visit(std::type_identity<int32_t>{});
    }
}

/// The primitive kind of a type id: int for every enum.
Kind primitiveKind(int typeId);

/// Whether script code has raised an exception in the context that is still to reach the script.
bool raised(asIScriptContext* context);

/// Whether the calling script has an exception, after engine code had the script library run
/// an element's script code (its constructor or copy): one that code raised is raised again
/// with its own reason and the frames where it began, as the library forwards only "An
/// exception occurred in a nested call".
bool raisedInElement(asIScriptEngine* engine);

/// Runs script functions for native code: on the calling script's context when there is one
/// (its state pushed), else on one borrowed from the engine. A failed call makes every later
/// one fail too, and finish() turns the failure into a script exception; a call stopped by the
/// host's stop stops the calling script instead.
class Caller
{
public:
    explicit Caller(asIScriptEngine* engine) : Caller(engine, CollectorPacing::of(engine)) {}
    /// With the engine's pacing at hand (see CollectorPacing::of).
    Caller(asIScriptEngine* engine, CollectorPacing* pacing) : engine_(engine), pacing_(pacing) {}
    ~Caller() { release(); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    bool busy() const { return busy_; }
    bool failed() const { return failed_; }
    void fail(const char* text);

    /// Calls a function, or a method on the object, with one reference argument (or none):
    /// false when it failed. The result is read as the type id says (by default the function's).
    bool call(asIScriptFunction* function, void* object, void* argument, asQWORD& result, int resultTypeId = 0);
    /// Calls a comparator with two elements, passed as it takes them: false when it failed.
    bool compare(const struct Comparator& comparator, Slot a, Slot b, int& result);
    /// Calls a script class's factory with one reference argument (or none): the object made,
    /// held for the caller, or null when the call failed.
    void* make(asIScriptFunction* factory, const void* argument);

    /// Gives the script's context back before other script code runs (an element copy or
    /// destructor): an exception it raises in a context state pushed for comparisons would be
    /// lost. The next call takes the context again.
    void pause() { release(); }
    /// Ends an operation: gives the context back and reports a failed call.
    void finish();

private:
    bool prepare(asIScriptFunction* function);
    bool execute();
    void release();

    asIScriptEngine* engine_;
    CollectorPacing* pacing_;
    asIScriptContext* context_ = nullptr;
    bool nested_ = false;
    bool busy_ = false;
    bool failed_ = false;
    /// The failed call was stopped, not ended by an exception.
    bool stopped_ = false;
    std::string failure_;
    /// Where the failed call's exception began, for the report of the one finish raises.
    ScriptFrames failureFrames_;
};

/// Finds a method of the type without parameters returning one of the given type ids.
asIScriptFunction* findMethod(asITypeInfo* type, const char* name, std::initializer_list<int> results);

/// The opCmp and opEquals of an element type: "int opCmp(const T &in)" or "int opCmp(T@)",
/// "bool opEquals(...)" alike, only const ones for a handle to const. Each status is 0 when
/// found, asNO_FUNCTION or asMULTIPLE_FUNCTIONS (then the function is null).
struct ComparisonMethods
{
    asIScriptFunction* compare = nullptr;
    asIScriptFunction* equals = nullptr;
    int compareStatus = asNO_FUNCTION;
    int equalsStatus = asNO_FUNCTION;
};
ComparisonMethods findComparisonMethods(asITypeInfo* type, int typeId);

/// How one element type is stored, copied, compared and hashed. With `direct`, handles compare,
/// order and hash by address and no script method runs.
///
/// compare, equal and hash run script methods on the elements they are given and do not hold
/// them: the caller keeps both alive across the call (a container refuses its own use while
/// its call runs, so what it stores stays; an argument of the call is held once for it).
struct ElementType
{
    asIScriptEngine* engine = nullptr;
    int typeId = 0;
    asITypeInfo* type = nullptr;
    Kind kind = Kind::Int32;
    bool counted = false;      // a handle, or a reference type stored by pointer
    bool scriptObject = false; // counted through the script object's own AddRef/Release
    asIScriptFunction* compareFunction = nullptr;
    asIScriptFunction* equalsFunction = nullptr;
    asIScriptFunction* hashFunction = nullptr;
    int hashTypeId = 0; // what hashFunction returns
    // A script class's default and copy factories and its own opAssign: run through a Caller,
    // like the comparisons, so that a stop or exception in them is reported where it happened.
    // Null for the rest, which the script library makes and assigns.
    asIScriptFunction* defaultFactory = nullptr;
    asIScriptFunction* copyFactory = nullptr;
    asIScriptFunction* assignMethod = nullptr;
    CollectorPacing* pacing = nullptr;

    void describe(asIScriptEngine* scriptEngine, int id);

    size_t byteSize() const
    {
        switch (kind) {
        case Kind::Boolean:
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
    bool isPrimitive() const { return kind < Kind::String; }
    /// Whether the collector must be told about a stored pointer.
    bool collectable() const;
    /// The name scripts know the type by, without a handle mark.
    std::string name() const;
    /// copy() of a String, object or handle, given the view of the argument.
    bool copyReferenced(Slot& out) const;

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
        return isPrimitive() || copyReferenced(out);
    }
    /// A stored copy of a stored element.
    bool copySlot(Slot from, Slot& out) const;
    /// A default element: zero, a null handle or a default-made object.
    bool makeDefault(Slot& out) const;
    void assign(Slot& slot, const void* value) const;
    /// A new object of the type, a copy of `original` or, when that is null, a default one.
    /// Null when it could not be made: the calling script then has the exception that ended
    /// the element's code, or `failure` when nothing said why, or was stopped.
    void* makeObject(const void* original, const char* failure) const;
    /// Assigns an object of the type to another, by the element's opAssign when it has one:
    /// false when the element's code failed (the calling script has its exception or was stopped).
    bool assignObject(void* target, const void* value) const;
    void destroy(Slot& slot) const;
    /// What a "T &" result hands the script.
    void* address(Slot& slot) const { return kind == Kind::Handle || !isObject() ? &slot : slot.object; }

    int compare(Slot a, Slot b, Caller& caller, bool direct = false) const;
    bool equal(Slot a, Slot b, Caller& caller, bool direct = false) const;
    size_t hash(Slot a, Caller& caller, bool direct = false) const;

    /// After the script library ran element code for a container's or an array's call.
    void ranCode() const
    {
        if (pacing)
            pacing->afterElementCode();
    }

    /// Takes and drops a reference to a counted element (no-ops otherwise).
    void hold(Slot slot) const
    {
        if (!counted || slot.object == nullptr)
            return;
        if (scriptObject)
            static_cast<asIScriptObject*>(slot.object)->AddRef();
        else
            engine->AddRefScriptObject(slot.object, type);
    }
    void drop(Slot slot) const
    {
        if (!counted || slot.object == nullptr)
            return;
        if (scriptObject)
            static_cast<asIScriptObject*>(slot.object)->Release();
        else
            engine->ReleaseScriptObject(slot.object, type);
    }
};

/// An argument of a container's call ("const T &in"), held for the call: script code the call
/// runs may drop the script's own reference to it.
class HeldArgument
{
public:
    HeldArgument(const ElementType& type, const void* value) : type_(type), slot_(type.view(value))
    {
        type_.hold(slot_);
    }
    ~HeldArgument() { type_.drop(slot_); }
    HeldArgument(const HeldArgument&) = delete;
    HeldArgument& operator=(const HeldArgument&) = delete;
    Slot slot() const { return slot_; }

private:
    const ElementType& type_;
    Slot slot_;
};

/// A script comparator "int f(T, T)" and how it takes each element: by value, by reference,
/// or as a handle.
struct Comparator
{
    enum class Passing : uint8_t
    {
        Bits,        // a primitive by value
        SlotAddress, // a primitive or a handle by input reference
        Object,      // an object by value or reference, or a handle by value
        NonNull      // an object by value or reference, from a handle that may be null
    };
    asIScriptFunction* function = nullptr;
    void* object = nullptr;
    const ElementType* type = nullptr;
    Passing passing[2] = {Passing::Bits, Passing::Bits};

    /// Reads how the function takes the elements; false (with the reason) when it is no
    /// comparator of the type: another parameter or result type, or an output parameter.
    bool describe(asIScriptFunction* comparator, void* self, const ElementType& element, std::string& reason);
};

/// A stable merge sort that stays inside the buffer whatever the comparison answers: a script
/// comparison that is not a strict order can never make it read or write out of bounds.
/// before(a, b) says whether a goes strictly before b.
template <class T, class Before> void mergeSort(T* items, size_t n, Before before)
{
    std::vector<T> buffer(n);
    T* from = items;
    T* to = buffer.data();
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t low = 0; low < n; low += 2 * width) {
            size_t middle = std::min(low + width, n);
            size_t high = std::min(low + 2 * width, n);
            size_t i = low;
            size_t j = middle;
            size_t k = low;
            while (i < middle && j < high)
                to[k++] = before(from[j], from[i]) ? from[j++] : from[i++];
            while (i < middle)
                to[k++] = from[i++];
            while (j < high)
                to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    if (from != items)
        std::copy(from, from + n, items);
}

template <class T, class Before> void mergeSort(std::vector<T>& items, Before before)
{
    mergeSort(items.data(), items.size(), before);
}

/// Sorts by the element type's own order (primitives natively, objects by opCmp); descending
/// is the strict reverse, so equal elements keep their order either way.
void sortSlots(Slot* items, size_t count, const ElementType& type, Caller& caller, bool ascending);

/// Sorts by a script comparator answering below zero for "less"; refuses (through the caller)
/// a function that is no comparator of the type.
void sortSlotsBy(std::vector<Slot>& items, const ElementType& type, Caller& caller, asIScriptFunction* comparator,
                 void* object, bool ascending);

} // namespace qalder::ElementOps
