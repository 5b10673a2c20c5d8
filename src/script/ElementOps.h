#pragma once

// What a script template type needs to hold elements of any script type: how to store, copy,
// destroy, compare and hash one element, and how to call the element's script methods
// (opCmp, opEquals, hash(), or a script comparator) from native code.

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

/// Runs script functions for native code: on the calling script's context when there is one
/// (its state pushed), else on one borrowed from the engine. A failed call makes every later
/// one fail too, and finish() turns the failure into a script exception.
class Caller
{
public:
    explicit Caller(asIScriptEngine* engine) : engine_(engine) {}
    ~Caller() { release(); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    bool busy() const { return busy_; }
    bool failed() const { return failed_; }
    void fail(const char* text);

    /// Calls a method on the object with one reference argument (or none): false when it failed.
    bool call(asIScriptFunction* function, void* object, void* argument, asQWORD& result);
    /// Calls a comparator (a function, delegate or method of `object`) with two elements of
    /// the type, by value or by reference as its parameters say: false when it failed.
    bool compare(asIScriptFunction* function, void* object, const struct ElementType& type, Slot a, Slot b,
                 int& result);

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
    asIScriptContext* context_ = nullptr;
    bool nested_ = false;
    bool busy_ = false;
    bool failed_ = false;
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
struct ElementType
{
    asIScriptEngine* engine = nullptr;
    int typeId = 0;
    asITypeInfo* type = nullptr;
    Kind kind = Kind::Int32;
    asIScriptFunction* compareFunction = nullptr;
    asIScriptFunction* equalsFunction = nullptr;
    asIScriptFunction* hashFunction = nullptr;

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

    /// The element a "const T &in" argument names, without copying it.
    Slot view(const void* value) const;
    /// A stored copy of the argument; false (with a script exception) when it cannot be made.
    bool copy(const void* value, Slot& out) const;
    /// A stored copy of a stored element.
    bool copySlot(Slot from, Slot& out) const;
    /// A default element: zero, a null handle or a default-made object.
    bool makeDefault(Slot& out) const;
    void assign(Slot& slot, const void* value) const;
    void destroy(Slot& slot) const;
    /// What a "T &" result hands the script.
    void* address(Slot& slot) const { return kind == Kind::Handle || !isObject() ? &slot : slot.object; }

    int compare(Slot a, Slot b, Caller& caller, bool direct = false) const;
    bool equal(Slot a, Slot b, Caller& caller, bool direct = false) const;
    size_t hash(Slot a, Caller& caller, bool direct = false) const;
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

/// Sorts by a script comparator answering below zero for "less".
void sortSlotsBy(std::vector<Slot>& items, const ElementType& type, Caller& caller, asIScriptFunction* comparator,
                 void* object, bool ascending);

} // namespace qalder::ElementOps
