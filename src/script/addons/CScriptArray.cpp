/*
 * Implements the script template type Array<T>: a reference-counted, collectable array whose
 * elements live in one Buffer holding capacity, count and data. Primitives and plain-data values
 * are stored in the buffer itself; handles, reference objects and other value objects are stored
 * as pointers. Each instance type gets one Cache, with its comparison functions and ElementOps
 * description, kept as type user data and freed by cleanupTypeInfoCache. Calls that may run script
 * code (constructors, destructors, opAssign, opEquals, opCmp) hold an Operation: when it is false
 * they do nothing, and elements they remove are released only after it ends. registerScriptArray
 * binds the whole type to the engine.
 */
#include "script/addons/CScriptArray.h"

#include "core/Memory.h"
#include "script/ElementOps.h"
#include "script/OwnCall.h"
#include "script/ScriptBinder.h"
#include "script/ScriptRegistrar.h"

#include <angelscript.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace qalder {

using namespace ScriptRegistrar;

// Per-instance-type data shared by every array of that type; the return codes are kept so find and
// sort can tell "multiple matching methods" from "none".
struct CScriptArray::Cache
{
    // Null for primitives and when the subtype has no matching opCmp.
    asIScriptFunction* cmpFunc = nullptr;
    asIScriptFunction* eqFunc = nullptr;
    int cmpFuncReturnCode = 0;
    int eqFuncReturnCode = 0;
    /// How elements are compared: the same operations the script containers use.
    ElementOps::ElementType element;
};

namespace {

// Largest element count: the buffer size must stay countable in 32 bits.
constexpr uint32_t MaxArrayBytes = 4294967284u;

void setException(const char* text)
{
    // Outside a running script there is no context and the exception is dropped; callers still
    // return their failure value.
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException(text);
}

/// Whether the running script has an exception: a failed construction, or an element copy that
/// was refused (a reference count at its limit) — loops that copy many elements stop there, so
/// no count is pushed past what it can hold.
bool exceptionRaised()
{
    asIScriptContext* context = asGetActiveContext();
    return context && context->GetState() == asEXECUTION_EXCEPTION;
}

/// Formats a message naming the subtype (at most 511 characters) and raises it.
void setTypeException(const char* format, asITypeInfo* subType)
{
    char text[512];
    std::snprintf(text, sizeof text, format, subType ? subType->GetName() : "");
    setException(text);
}

/// Handles that the script engine passes by reference may sit unaligned on its stack.
void* loadPointer(const void* address)
{
    void* pointer;
    std::memcpy(&pointer, address, sizeof pointer);
    return pointer;
}

void cleanupTypeInfoCache(asITypeInfo* type)
{
    // The cache was built with placement new in asAllocMem memory, so it is destroyed explicitly
    // and freed with asFreeMem.
    auto* cache = static_cast<CScriptArray::Cache*>(type->GetUserData(CScriptArray::CacheUserDataType));
    if (cache == nullptr)
        return;
    cache->~Cache();
    asFreeMem(cache);
}

} // namespace

/// What one call removed, in the order removed: the first few in place, so that removing one
/// element allocates nothing.
class CScriptArray::Dropped
{
public:
    // The first InPlace objects go in the fixed slots, later ones in rest_; forEach visits them in
    // the order added. Slots past count_ are never read.
    void add(void* object)
    {
        if (count_ < InPlace)
            first_[count_] = object;
        else
            rest_.push_back(object);
        ++count_;
    }
    bool empty() const { return count_ == 0; }
    template <class Visit> void forEach(Visit visit) const
    {
        for (size_t i = 0; i < count_ && i < InPlace; ++i)
            visit(first_[i]);
        for (void* object : rest_)
            visit(object);
    }

private:
    // Four in place; removeAt drops one, so it never allocates here.
    static constexpr size_t InPlace = 4;
    void* first_[InPlace];
    size_t count_ = 0;
    std::vector<void*> rest_;
};

class CScriptArray::Operation
{
public:
    // The maximum of both lengths goes to OwnCall only when the elements can run script code; for
    // other types the call is given 0. length() is 0 for a busy array, so a nested call sees an
    // empty one.
    explicit Operation(const CScriptArray& array, const CScriptArray* other = nullptr)
        : call_(const_cast<CScriptArray&>(array), const_cast<CScriptArray*>(other), array.runsScript_,
                array.runsScript_ ? std::max(array.length(), other ? other->length() : 0) : 0)
    {
    }
    /// A call that may remove elements: they wait in `dropped` until it ends.
    Operation(CScriptArray& array, Dropped& dropped, const CScriptArray* other = nullptr) : Operation(array, other)
    {
        // Only a started call takes ownership of releasing the dropped objects.
        if (call_) {
            changing_ = &array;
            dropped_ = &dropped;
        }
    }
    ~Operation()
    {
        // The call is done: destructors may use the array.
        call_.unmark();
        // Releasing after unmark means each destructor meets an array it can use again.
        if (changing_ && !dropped_->empty())
            changing_->releaseAll(*dropped_);
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    explicit operator bool() const { return static_cast<bool>(call_); }

private:
    OwnCall<CScriptArray> call_;
    CScriptArray* changing_ = nullptr;
    Dropped* dropped_ = nullptr;
};

// Construction

CScriptArray* CScriptArray::create(asITypeInfo* type, uint32_t length)
{
    return create(type, length, nullptr);
}

CScriptArray* CScriptArray::create(asITypeInfo* type, uint32_t length, const void* value)
{
    return make(type, length, value);
}

CScriptArray* CScriptArray::create(asITypeInfo* type, void* list)
{
    return make(type, list);
}

template <class... Args> CScriptArray* CScriptArray::make(asITypeInfo* type, Args... args)
{
    // A null type gives null without raising anything.
    if (type == nullptr)
        return nullptr;
    void* memory = asAllocMem(sizeof(CScriptArray));
    if (memory == nullptr) {
        setException("Out of memory");
        return nullptr;
    }
    // One constructor template covers the length, fill and list factories; the arguments are
    // forwarded as given.
    auto* array = new (memory) CScriptArray(type, args...);
    // A failed construction left the exception on the running script.
    if (exceptionRaised()) {
        // The half-made array is released and freed; the script sees the exception already raised,
        // not a null array.
        array->release();
        return nullptr;
    }
    return array;
}

void CScriptArray::initialise(asITypeInfo* type)
{
    // The type is held for the array's lifetime and released by the destructor.
    objType_ = type;
    objType_->AddRef();
    subTypeId_ = type->GetSubTypeId();
    // precache must come before runsScript_, which reads cache_.
    precache();
    asITypeInfo* subType = type->GetSubType();
    // Plain data is copied bytewise and never destroyed: it can live in the buffer and move
    // with it. Other value types keep their address for their constructors and destructors.
    inlineValues_ = isObjectOrHandle() && !isHandle() && subType && (subType->GetFlags() & asOBJ_VALUE) &&
                    (subType->GetFlags() & asOBJ_POD) && subType->GetSize() > 0;
    // True only for pointer-stored elements whose description is of kind Object or later; it
    // decides whether Operation starts a call and whether store assigns through the element
    // description.
    runsScript_ = !inlineValues_ && cache_ && cache_->element.kind >= ElementOps::Kind::Object;
    // For example Array<int> gets 4 bytes per element from the engine, and Array<String> gets the
    // size of a pointer.
    if (inlineValues_)
        elementSize_ = subType->GetSize();
    else if (isObjectOrHandle())
        elementSize_ = sizeof(void*);
    else
        elementSize_ = static_cast<uint32_t>(type->GetEngine()->GetSizeOfPrimitiveType(subTypeId_));
}

CScriptArray::CScriptArray(asITypeInfo* type, uint32_t length, const void* value)
{
    initialise(type);
    // Unknown to the collector until made: a search step walks none of it.
    CollectorPacing::Call pacing(runsScript_ ? collectorPacing() : nullptr, 0);
    // A count over the limit raises "Too large array size" and leaves buffer_ null, so make
    // returns null.
    if (checkMaxSize(length)) {
        if (inlineValues_ && value) {
            // Plain data: copies of the value are the elements, nothing to construct first.
            buffer_ = allocateBuffer(length);
            if (buffer_) {
                buffer_->count = length;
                for (uint32_t i = 0; i < length; ++i)
                    std::memcpy(slot(i), value, elementSize_);
            }
        } else if (createBuffer(length) && value) {
            // Every element is first made by createBuffer, then assigned the value; the loop stops
            // at the first exception, leaving the rest default.
            for (uint32_t i = 0; i < length && !exceptionRaised(); ++i)
                store(i, value, nullptr);
        }
    }
    if (objType_->GetFlags() & asOBJ_GC)
        objType_->GetEngine()->NotifyGarbageCollectorOfNewObject(this, objType_);
}

CScriptArray::CScriptArray(asITypeInfo* type, void* list)
{
    initialise(type);
    asIScriptEngine* engine = type->GetEngine();
    CollectorPacing::Call pacing(runsScript_ ? collectorPacing() : nullptr, 0);
    uint32_t length;
    // The list buffer starts with the element count, read with memcpy since it may be unaligned.
    std::memcpy(&length, list, sizeof length);
    // The values follow the count, packed by their size without alignment.
    unsigned char* values = static_cast<unsigned char*>(list) + sizeof(uint32_t);

    if (checkMaxSize(length)) {
        asITypeInfo* subType = type->GetSubType();
        bool valueObjects = isObjectOrHandle() && !isHandle() && (subType->GetFlags() & asOBJ_VALUE);
        // Only value objects that are not plain data go element by element below; everything else
        // is copied bytewise.
        if (!isObjectOrHandle() || !valueObjects || inlineValues_) {
            // Primitives and plain-data values are copied; handles and reference objects are
            // taken over, and the list's slots cleared so that no reference changes hands twice.
            buffer_ = allocateBuffer(length);
            if (buffer_) {
                buffer_->count = length;
                if (length > 0) {
                    std::memcpy(buffer_->data, values, static_cast<size_t>(length) * elementSize_);
                    if (storesPointers())
                        std::memset(values, 0, static_cast<size_t>(length) * elementSize_);
                }
            }
        } else if (createBuffer(length)) {
            int size = subType->GetSize();
            // Each value is assigned into an element made by createBuffer, stepping through the
            // list by the subtype's size; a script exception from an assignment stops the loop.
            for (uint32_t i = 0; i < length && !ElementOps::raisedInElement(engine); ++i) {
                engine->AssignScriptObject(item(i), values + static_cast<size_t>(i) * size, subType);
                ranElementCode();
            }
        }
    }
    if (objType_->GetFlags() & asOBJ_GC)
        engine->NotifyGarbageCollectorOfNewObject(this, objType_);
}

CScriptArray::~CScriptArray()
{
    // Element destructors are script code: an array they could reach is empty and busy.
    mark_.enter();
    // buffer_ is cleared before any element is destroyed, so a destructor that reaches this array
    // finds no buffer.
    if (Buffer* buffer = std::exchange(buffer_, nullptr)) {
        // No Dropped list is given: each element is released at once.
        destruct(buffer, 0, buffer->count, nullptr);
        asFreeMem(buffer);
    }
    if (objType_)
        objType_->Release();
}

void CScriptArray::addRef() const
{
    // Any reference change clears the collector's flag, which the collector reads as a sign that
    // the array is still in use.
    gcFlag_ = false;
    asAtomicInc(refCount_);
}

void CScriptArray::release() const
{
    gcFlag_ = false;
    if (asAtomicDec(refCount_) == 0) {
        auto* self = const_cast<CScriptArray*>(this);
        // Memory came from asAllocMem in make, so the object is destroyed explicitly and freed
        // with asFreeMem.
        self->~CScriptArray();
        asFreeMem(self);
    }
}

// Comparison cache

void CScriptArray::precache()
{
    // Fast path: the instance type already has its cache.
    cache_ = static_cast<Cache*>(objType_->GetUserData(CacheUserDataType));
    if (cache_)
        return;

    // Arrays may be made on other threads (network receive threads): build under the lock.
    asAcquireExclusiveLock();
    // Checked again under the lock: another thread may have built it between the first look and
    // the lock.
    cache_ = static_cast<Cache*>(objType_->GetUserData(CacheUserDataType));
    if (cache_) {
        asReleaseExclusiveLock();
        return;
    }
    void* memory = asAllocMem(sizeof(Cache));
    if (memory == nullptr) {
        // The lock is released before the exception is raised; cache_ stays null and construct
        // later refuses object elements.
        asReleaseExclusiveLock();
        setException("Out of memory");
        return;
    }
    cache_ = new (memory) Cache;

    cache_->element.describe(objType_->GetEngine(), subTypeId_);
    if (isObjectOrHandle()) {
        const ElementOps::ComparisonMethods methods = ElementOps::findComparisonMethods(objType_->GetSubType(),
                                                                                        subTypeId_);
        cache_->cmpFunc = methods.compare;
        cache_->eqFunc = methods.equals;
        cache_->cmpFuncReturnCode = methods.compareStatus;
        cache_->eqFuncReturnCode = methods.equalsStatus;
    }

    // Attaching the cache to the type makes it shared by every array of this type until
    // cleanupTypeInfoCache frees it.
    objType_->SetUserData(cache_, CacheUserDataType);
    asReleaseExclusiveLock();
}

// Storage

bool CScriptArray::isObjectOrHandle() const
{
    return (subTypeId_ & asTYPEID_MASK_OBJECT) != 0;
}

bool CScriptArray::isHandle() const
{
    return (subTypeId_ & asTYPEID_OBJHANDLE) != 0;
}

bool CScriptArray::checkMaxSize(uint64_t count) const
{
    // A zero element size falls back to the byte limit itself.
    uint32_t maxCount = elementSize_ ? MaxArrayBytes / elementSize_ : MaxArrayBytes;
    if (count > maxCount) {
        setException("Too large array size");
        return false;
    }
    return true;
}

CScriptArray::Buffer* CScriptArray::allocateBuffer(uint32_t capacity)
{
    // The header is counted up to data, so a capacity of 0 still allocates a header with count 0.
    size_t bytes = offsetof(Buffer, data) + static_cast<size_t>(elementSize_) * capacity;
    auto* buffer = static_cast<Buffer*>(asAllocMem(bytes));
    if (buffer == nullptr) {
        setException("Out of memory");
        return nullptr;
    }
    buffer->capacity = capacity;
    buffer->count = 0;
    return buffer;
}

bool CScriptArray::createBuffer(uint32_t count)
{
    buffer_ = allocateBuffer(count);
    if (buffer_ == nullptr)
        return false;
    // The count is set before construction so that, on failure, the caller's destruct covers every
    // slot; slots never reached are still null.
    buffer_->count = count;
    return construct(buffer_, 0, count);
}

uint32_t CScriptArray::grownCapacity(uint32_t newCount) const
{
    // Grows by half, capped at the largest count, but never below newCount: capacity 10 and
    // newCount 11 give 15; capacity 0 and newCount 1 give 1.
    uint64_t grown = static_cast<uint64_t>(capacity()) + capacity() / 2;
    uint64_t maxCount = elementSize_ ? MaxArrayBytes / elementSize_ : MaxArrayBytes;
    if (grown > maxCount)
        grown = maxCount;
    return grown > newCount ? static_cast<uint32_t>(grown) : newCount;
}

bool CScriptArray::construct(Buffer* buffer, uint32_t from, uint32_t to)
{
    unsigned char* first = buffer->data + static_cast<size_t>(from) * elementSize_;
    size_t bytes = static_cast<size_t>(to - from) * elementSize_;
    // Handles start null, primitives at zero; object slots are null until their object is
    // made, so a constructor that looks at this array, or fails, meets no stale pointer.
    std::memset(first, 0, bytes);
    // Primitives and handles are complete once zeroed; an empty range makes nothing.
    if (!isObjectOrHandle() || isHandle() || from == to)
        return true;

    asIScriptEngine* engine = objType_->GetEngine();
    asITypeInfo* subType = objType_->GetSubType();
    if (inlineValues_) {
        // One default object, copied bytewise into every element.
        void* prototype = engine->CreateScriptObject(subType);
        if (prototype == nullptr) {
            if (!exceptionRaised())
                setException("Out of memory");
            return false;
        }
        for (size_t offset = 0; offset < bytes; offset += elementSize_)
            std::memcpy(first + offset, prototype, elementSize_);
        engine->ReleaseScriptObject(prototype, subType);
        return true;
    }
    // Without its description the array was refused as it was made ("Out of memory").
    if (cache_ == nullptr)
        return false;
    auto** objects = reinterpret_cast<void**>(first);
    for (uint32_t i = 0; i < to - from; ++i) {
        // Each object is made from no source; on the first failure the slots after it stay null
        // and the caller destroys those made so far.
        objects[i] = cache_->element.makeObject(nullptr, "Out of memory");
        if (objects[i] == nullptr)
            return false;
    }
    return true;
}

void CScriptArray::destruct(Buffer* buffer, uint32_t from, uint32_t to, Dropped* dropped)
{
    // Inline and primitive elements have no destructor to run.
    if (!storesPointers())
        return;
    auto** objects = reinterpret_cast<void**>(buffer->data);
    for (uint32_t i = from; i < to; ++i) {
        // Out of its slot before it goes: the collector never meets it half gone.
        if (void* object = std::exchange(objects[i], nullptr))
            drop(object, dropped);
    }
}

void CScriptArray::drop(void* object, Dropped* dropped)
{
    // With a Dropped list the release waits for the end of the Operation.
    if (dropped) {
        dropped->add(object);
        return;
    }
    objType_->GetEngine()->ReleaseScriptObject(object, objType_->GetSubType());
    // ranElementCode tells the element description that script code may have run.
    ranElementCode();
}

void CScriptArray::releaseAll(const Dropped& dropped)
{
    asIScriptEngine* engine = objType_->GetEngine();
    asITypeInfo* subType = objType_->GetSubType();
    dropped.forEach([&](void* object) {
        engine->ReleaseScriptObject(object, subType);
        ranElementCode();
    });
}

CollectorPacing* CScriptArray::collectorPacing() const
{
    return cache_ ? cache_->element.pacing : nullptr;
}

void CScriptArray::ranElementCode() const
{
    if (cache_)
        cache_->element.ranCode();
}

uint32_t CScriptArray::length() const
{
    // 0 while the array is busy, so a script reaching it from inside one of its own calls sees it
    // empty.
    return idle() ? elementCount() : 0;
}

uint32_t CScriptArray::capacity() const
{
    return buffer_ ? buffer_->capacity : 0;
}

void* CScriptArray::slot(uint32_t index) const
{
    // No bounds check and buffer_ must exist; callers check against elementCount first.
    return buffer_->data + static_cast<size_t>(index) * elementSize_;
}

void* CScriptArray::objectAt(const void* storage) const
{
    // Pointer storage yields the stored object; inline values are the storage itself.
    if (storesPointers())
        return loadPointer(storage);
    return const_cast<void*>(storage);
}

void* CScriptArray::at(uint32_t index)
{
    // Null while busy; otherwise item raises "Index out of bounds" for a bad index.
    return idle() ? item(index) : nullptr;
}

void* CScriptArray::item(uint32_t index)
{
    if (index >= elementCount()) {
        setException("Index out of bounds");
        return nullptr;
    }
    // For objects stored by pointer the object itself is returned; for a handle, the slot, so the
    // script works on the handle.
    if (storesPointers() && !isHandle())
        return *static_cast<void**>(slot(index));
    return slot(index);
}

const void* CScriptArray::at(uint32_t index) const
{
    return const_cast<CScriptArray*>(this)->at(index);
}

void CScriptArray::setValue(uint32_t index, const void* value)
{
    // An object's opAssign is script code.
    Dropped dropped;
    // Dropped is declared before Operation so that it outlives the Operation's destructor, which
    // releases into it.
    Operation operation(*this, dropped);
    if (operation)
        store(index, value, &dropped);
}

void CScriptArray::store(uint32_t index, const void* value, Dropped* dropped)
{
    // A bad index has already raised its exception; a null value leaves the element as it was.
    void* element = item(index);
    if (element == nullptr || value == nullptr)
        return;
    asIScriptEngine* engine = objType_->GetEngine();
    if (isHandle()) {
        // Take the new reference before dropping the old: both may be the same object.
        void* old = *static_cast<void**>(element);
        // The value is the address of a handle; loadPointer reads the object pointer from it.
        void* incoming = loadPointer(value);
        *static_cast<void**>(element) = incoming;
        if (incoming)
            engine->AddRefScriptObject(incoming, objType_->GetSubType());
        if (old)
            drop(old, dropped);
    } else if (isObjectOrHandle() && !inlineValues_) {
        // Strings and other registered values run no script code.
        if (runsScript_)
            cache_->element.assignObject(element, value);
        else
            engine->AssignScriptObject(element, const_cast<void*>(value), objType_->GetSubType());
    } else {
        // Primitives and plain-data values: copied bytewise, as the script engine copies them.
        std::memcpy(element, value, elementSize_);
    }
}

// Moves elements bytewise to open or close a gap of |delta| slots at `at`. Removal is clamped to
// what exists: count 5, delta -3, at 4 gives at 2 and removes slots 2 to 4. Growth past the limit
// raises and does nothing; an `at` past the end becomes the end.
void CScriptArray::resize(int64_t delta, uint32_t at, Dropped* dropped)
{
    uint32_t count = elementCount();
    if (delta < 0) {
        if (-delta > static_cast<int64_t>(count))
            delta = -static_cast<int64_t>(count);
        if (at > count + delta)
            at = static_cast<uint32_t>(count + delta);
    } else if (delta > 0) {
        if (!checkMaxSize(static_cast<uint64_t>(count) + static_cast<uint64_t>(delta)))
            return;
        if (at > count)
            at = count;
    }
    if (delta == 0)
        return;

    if (delta < 0) {
        auto removed = static_cast<uint32_t>(-delta);
        // Removing 2 at 1 from 5: slots 1 and 2 are destroyed, slots 3 and 4 move down to 1 and 2,
        // and the count becomes 3.
        destruct(buffer_, at, at + removed, dropped);
        std::memmove(slot(at), slot(at + removed), static_cast<size_t>(count - at - removed) * elementSize_);
        buffer_->count = count - removed;
        return;
    }

    auto added = static_cast<uint32_t>(delta);
    uint32_t newCount = count + added;
    size_t tail = static_cast<size_t>(count - at) * elementSize_;
    // A new buffer receives the head and tail around the gap: count 4, capacity 4, at 1, added 2
    // gives capacity 6, slot 0 copied, slots 1 to 3 moved to 3 to 5.
    if (newCount > capacity()) {
        Buffer* grown = allocateBuffer(grownCapacity(newCount));
        if (grown == nullptr)
            return;
        if (buffer_) {
            std::memcpy(grown->data, buffer_->data, static_cast<size_t>(at) * elementSize_);
            std::memcpy(grown->data + static_cast<size_t>(at + added) * elementSize_, slot(at), tail);
        }
        asFreeMem(buffer_);
        buffer_ = grown;
    } else {
        std::memmove(slot(at + added), slot(at), tail);
    }
    buffer_->count = newCount;
    // The gap is made only after the tail has moved, and on failure the tail moves back and the
    // count is restored, so the elements before and after keep their values.
    if (!construct(buffer_, at, at + added)) {
        // Back to the elements there were; the capacity may stay grown.
        destruct(buffer_, at, at + added, dropped);
        std::memmove(slot(at), slot(at + added), tail);
        buffer_->count = count;
    }
}

// Operations

void CScriptArray::resize(uint32_t newLength)
{
    // New elements' constructors and old ones' destructors are script code.
    Dropped dropped;
    Operation operation(*this, dropped);
    if (!operation || !checkMaxSize(newLength))
        return;
    // Adds or removes at the end: 3 to 5 makes two new elements at 3 and 4; 5 to 3 removes the
    // last two.
    resize(static_cast<int64_t>(newLength) - static_cast<int64_t>(elementCount()), elementCount(), &dropped);
}

void CScriptArray::setCapacity(uint32_t newCapacity)
{
    // Only grows; a smaller or equal capacity, a busy array or an oversized request leaves the
    // buffer as it is.
    if (!idle() || newCapacity <= capacity() || !checkMaxSize(newCapacity))
        return;
    Buffer* grown = allocateBuffer(newCapacity);
    if (grown == nullptr)
        return;
    grown->count = elementCount();
    if (buffer_) {
        // A bytewise move: stored pointers change place, not owner, so no reference counts change.
        std::memcpy(grown->data, buffer_->data, static_cast<size_t>(buffer_->count) * elementSize_);
        asFreeMem(buffer_);
    }
    buffer_ = grown;
}

void CScriptArray::add(const void* value)
{
    insertAt(elementCount(), value);
}

void CScriptArray::insertAt(uint32_t index, const void* value)
{
    // The new element's constructor and copy are script code.
    Operation operation(*this);
    if (!operation)
        return;
    uint32_t count = elementCount();
    // index == count is allowed and appends.
    if (index > count) {
        setException("Index out of bounds");
        return;
    }
    // Nothing is removed: a failed constructor leaves no object to take back.
    resize(1, index, nullptr);
    // The count grew only when the new element was made; otherwise the exception is already
    // raised.
    if (elementCount() == count + 1)
        store(index, value, nullptr);
}

void CScriptArray::removeAt(uint32_t index)
{
    // The element's destructor is script code.
    Dropped dropped;
    Operation operation(*this, dropped);
    if (!operation)
        return;
    if (index >= elementCount()) {
        setException("Index out of bounds");
        return;
    }
    // resize shifts the later elements down by one.
    resize(-1, index, &dropped);
}

void CScriptArray::reverse()
{
    if (!idle())
        return;
    uint32_t count = elementCount();
    // Swaps whole slots bytewise, pointers included, so no reference count changes and no script
    // code runs; a busy array is left as it is.
    for (uint32_t i = 0; i < count / 2; ++i) {
        auto* front = static_cast<unsigned char*>(slot(i));
        std::swap_ranges(front, front + elementSize_, static_cast<unsigned char*>(slot(count - 1 - i)));
    }
}

CScriptArray& CScriptArray::operator=(const CScriptArray& other)
{
    // Element copies and destructors are script code; neither array moves under them.
    Dropped dropped;
    Operation operation(*this, dropped, &other);
    // Self-assignment and arrays of another instance type leave this array as it is.
    if (!operation || &other == this || other.objType_ != objType_)
        return *this;
    // The copies go into a buffer of their own, which replaces this one only once all are made:
    // a copy that fails leaves the array as it was.
    const uint32_t count = other.elementCount();
    Buffer* copies = allocateBuffer(count);
    if (copies == nullptr)
        return *this;
    copies->count = count;
    if (count > 0)
        std::memcpy(copies->data, other.buffer_->data, static_cast<size_t>(count) * elementSize_);
    if (storesPointers()) {
        asIScriptEngine* engine = objType_->GetEngine();
        asITypeInfo* subType = objType_->GetSubType();
        auto** objects = reinterpret_cast<void**>(copies->data);
        for (uint32_t i = 0; i < count; ++i) {
            if (objects[i] == nullptr)
                continue;
            if (isHandle()) {
                // A handle copy shares the object, so it only takes a reference.
                engine->AddRefScriptObject(objects[i], subType);
                continue;
            }
            // Each object slot, still holding the other array's object, is replaced by a new
            // object made from it.
            objects[i] = cache_->element.makeObject(objects[i], "Out of memory");
            if (objects[i] == nullptr) {
                // What was copied goes with the rest of the call's drops; the rest was never held.
                std::memset(objects + i + 1, 0, static_cast<size_t>(count - i - 1) * sizeof(void*));
                // Slot i is null after the failed make, so only the copies 0 to i-1 are released;
                // the zeroed slots after it kept pointers this array never owned.
                destruct(copies, 0, i + 1, &dropped);
                asFreeMem(copies);
                return *this;
            }
        }
    }
    if (buffer_) {
        // The old elements join the drops and are released when the Operation ends, after this
        // array already holds the copies.
        destruct(buffer_, 0, buffer_->count, &dropped);
        asFreeMem(buffer_);
    }
    buffer_ = copies;
    return *this;
}

// Comparisons

ElementOps::Slot CScriptArray::element(const void* storage) const
{
    // Pointer storage gives the object, inline values their address, primitives their bits, copied
    // to avoid unaligned reads.
    ElementOps::Slot slot{};
    if (storesPointers())
        slot.object = loadPointer(storage);
    else if (inlineValues_)
        slot.object = const_cast<void*>(storage);
    else
        std::memcpy(&slot.bits, storage, elementSize_);
    return slot;
}

int CScriptArray::find(uint32_t start, const void* value) const
{
    // An opEquals is script code.
    Operation operation(*this);
    if (!operation)
        return -1;
    // Object elements need an opEquals or an opCmp; the message names the subtype and says whether
    // methods were ambiguous or missing.
    if (isObjectOrHandle() && (cache_ == nullptr || (!cache_->eqFunc && !cache_->cmpFunc))) {
        bool multiple = cache_ && cache_->eqFuncReturnCode == asMULTIPLE_FUNCTIONS;
        setTypeException(multiple ? "Type '%s' has multiple matching opEquals or opCmp methods"
                                  : "Type '%s' does not have a matching opEquals or opCmp method",
                         objType_->GetSubType());
        return -1;
    }
    if (cache_ == nullptr)
        return -1;
    const ElementOps::ElementType& type = cache_->element;
    // The array is busy, so its elements stay; the argument is held for the call.
    const ElementOps::HeldArgument wanted(type, value);
    ElementOps::Caller caller(objType_->GetEngine());
    int found = -1;
    const uint32_t count = elementCount();
    // A start at or past the count finds nothing and returns -1.
    for (uint32_t i = start; i < count && !caller.failed(); ++i) {
        if (type.equal(element(slot(i)), wanted.slot(), caller)) {
            found = static_cast<int>(i);
            break;
        }
    }
    // A script exception in a comparison makes the result -1 even if a match came first.
    if (caller.failed())
        found = -1;
    caller.finish();
    return found;
}

// Compares identity, runs no script code and returns -1 while busy. Handles compare the stored
// pointer with the handle read from the reference; other elements compare their object address, or
// for primitives and inline values their slot address, so only a reference into this buffer can
// match.
int CScriptArray::findByRef(uint32_t start, const void* reference) const
{
    if (!idle())
        return -1;
    uint32_t count = elementCount();
    if (isHandle()) {
        void* object = reference ? loadPointer(reference) : nullptr;
        for (uint32_t i = start; i < count; ++i) {
            if (*static_cast<void**>(slot(i)) == object)
                return static_cast<int>(i);
        }
        return -1;
    }
    for (uint32_t i = start; i < count; ++i) {
        const void* element = objectAt(slot(i));
        if (element == reference)
            return static_cast<int>(i);
    }
    return -1;
}

bool CScriptArray::operator==(const CScriptArray& other) const
{
    // An opEquals is script code.
    Operation operation(*this, &other);
    // Arrays of different instance types or lengths are unequal without comparing elements.
    if (!operation || objType_ != other.objType_ || elementCount() != other.elementCount() || cache_ == nullptr)
        return false;
    ElementOps::Caller caller(objType_->GetEngine());
    bool same = true;
    const uint32_t count = elementCount();
    for (uint32_t i = 0; i < count && same && !caller.failed(); ++i)
        same = cache_->element.equal(element(slot(i)), element(other.slot(i)), caller);
    // A script exception during any comparison makes the arrays unequal.
    same = same && !caller.failed();
    caller.finish();
    return same;
}

void CScriptArray::sortAsc(uint32_t start, uint32_t count)
{
    sort(start, count, true);
}

void CScriptArray::sortDesc(uint32_t start, uint32_t count)
{
    sort(start, count, false);
}

void CScriptArray::sort(uint32_t start, uint32_t count, bool ascending)
{
    // An opCmp is script code.
    Operation operation(*this);
    if (!operation)
        return;
    // Object elements must have an opCmp; the message says whether it was ambiguous or missing.
    if (isObjectOrHandle() && (cache_ == nullptr || cache_->cmpFunc == nullptr)) {
        bool multiple = cache_ && cache_->cmpFuncReturnCode == asMULTIPLE_FUNCTIONS;
        setTypeException(multiple ? "Type '%s' has multiple matching opCmp methods"
                                  : "Type '%s' does not have a matching opCmp method",
                         objType_->GetSubType());
        return;
    }
    // Fewer than two elements need no order, and that check comes before the range check, so
    // sortAsc(99, 1) on an empty array raises nothing.
    if (count < 2 || cache_ == nullptr)
        return;
    // The end is computed in 64 bits so that start plus count cannot wrap: with 5 elements, start
    // 3 and count 3 give end 6, which is out of bounds.
    uint64_t end = static_cast<uint64_t>(start) + count;
    if (start >= elementCount() || end > elementCount()) {
        setException("Index out of bounds");
        return;
    }

    // Merge sort of positions, then one pass that moves the stored values and pointers into
    // place. Stable, and bounded by the positions alone, so an opCmp that contradicts itself
    // gives some order, never a stray access.
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = start + i;
    auto* moved = static_cast<unsigned char*>(asAllocMem(static_cast<size_t>(count) * elementSize_));
    if (moved == nullptr) {
        setException("Out of memory");
        return;
    }

    // A failed comparison returns before the gather, so the array stays unchanged.
    if (isObjectOrHandle() && !sortObjects(order, ascending)) {
        asFreeMem(moved);
        return;
    }
    if (!isObjectOrHandle())
        sortPrimitives(order, ascending);
    // Elements are gathered into moved by the sorted positions and then copied back as one block;
    // pointers move without any reference count change.
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(moved + static_cast<size_t>(i) * elementSize_, slot(order[i]), elementSize_);
    std::memcpy(slot(start), moved, static_cast<size_t>(count) * elementSize_);
    asFreeMem(moved);
}

template <class T> void CScriptArray::sortAs(std::vector<uint32_t>& order, bool ascending) const
{
    if (ascending)
        ElementOps::mergeSort(order, [this](uint32_t right, uint32_t left) {
            // Descending order swaps the two operands of the same less-than.
            return loadUnaligned<T>(slot(right)) < loadUnaligned<T>(slot(left));
        });
    else
        ElementOps::mergeSort(order, [this](uint32_t right, uint32_t left) {
            return loadUnaligned<T>(slot(left)) < loadUnaligned<T>(slot(right));
        });
}

void CScriptArray::sortPrimitives(std::vector<uint32_t>& order, bool ascending) const
{
    // No script code runs: one typed comparison for the whole sort.
    ElementOps::visitPrimitive(cache_->element.kind,
                               [&]<class T>(std::type_identity<T>) { sortAs<T>(order, ascending); });
}

bool CScriptArray::sortObjects(std::vector<uint32_t>& order, bool ascending) const
{
    // The array is busy: the comparisons cannot change it.
    const ElementOps::ElementType& type = cache_->element;
    ElementOps::Caller caller(objType_->GetEngine());
    ElementOps::mergeSort(order, [&](uint32_t right, uint32_t left) {
        // After a script exception every remaining comparison answers false, so the merge finishes
        // without running more script code.
        if (caller.failed())
            return false;
        const ElementOps::Slot a = element(slot(right));
        const ElementOps::Slot b = element(slot(left));
        return ascending ? type.compare(a, b, caller) < 0 : type.compare(b, a, caller) < 0;
    });
    const bool failed = caller.failed();
    caller.finish();
    return !failed;
}

// Garbage collection

int CScriptArray::getRefCount() const
{
    return refCount_;
}

void CScriptArray::setFlag()
{
    gcFlag_ = true;
}

bool CScriptArray::getFlag() const
{
    return gcFlag_;
}

void CScriptArray::enumReferences(asIScriptEngine* engine)
{
    // Every non-null stored pointer is reported, handles and owned objects alike; primitives and
    // inline values hold no references.
    if (!storesPointers() || buffer_ == nullptr)
        return;
    auto** objects = reinterpret_cast<void**>(buffer_->data);
    for (uint32_t i = 0; i < buffer_->count; ++i) {
        if (objects[i])
            engine->GCEnumCallback(objects[i]);
    }
}

void CScriptArray::releaseAllHandles(asIScriptEngine* /*engine*/)
{
    // The collector's call: the elements go first, their destructors after.
    Dropped dropped;
    // Clearing the array before any destructor runs means a destructor that reaches back finds it
    // empty.
    resize(-static_cast<int64_t>(elementCount()), 0, &dropped);
    releaseAll(dropped);
}

// Registration

namespace {

// Decides whether an instance type may exist and whether the collector must track it. Returning
// false rejects the instance: void elements, value types without a default constructor, and
// reference types without a no-argument factory are rejected; when the engine disallows value
// assignment for reference types, arrays of reference objects are rejected too.
bool ScriptArrayTemplateCallback(asITypeInfo* type, bool& dontGarbageCollect)
{
    int typeId = type->GetSubTypeId();
    if (typeId == asTYPEID_VOID)
        return false;
    if ((typeId & asTYPEID_MASK_OBJECT) && !(typeId & asTYPEID_OBJHANDLE)) {
        asIScriptEngine* engine = type->GetEngine();
        asITypeInfo* subType = engine->GetTypeInfoById(typeId);
        asDWORD flags = subType->GetFlags();
        bool constructible = false;
        if ((flags & asOBJ_VALUE) && !(flags & asOBJ_POD)) {
            for (asUINT i = 0; i < subType->GetBehaviourCount() && !constructible; ++i) {
                asEBehaviours behaviour;
                asIScriptFunction* function = subType->GetBehaviourByIndex(i, &behaviour);
                constructible = behaviour == asBEHAVE_CONSTRUCT && function->GetParamCount() == 0;
            }
        } else if (flags & asOBJ_REF) {
            if (!engine->GetEngineProperty(asEP_DISALLOW_VALUE_ASSIGN_FOR_REF_TYPE)) {
                for (asUINT i = 0; i < subType->GetFactoryCount() && !constructible; ++i)
                    constructible = subType->GetFactoryByIndex(i)->GetParamCount() == 0;
            }
        } else {
            // Plain-data values and other object kinds need no construction check.
            constructible = true;
        }
        if (!constructible)
            return false;
        if (!(flags & asOBJ_GC))
            dontGarbageCollect = true;
    } else if (!(typeId & asTYPEID_OBJHANDLE)) {
        // Primitives hold no references, so such arrays are never tracked.
        dontGarbageCollect = true;
    } else {
        // Handles close a cycle through the array only to collected types, or to a script
        // class whose derived classes may be collected. Leaving the others out matters: the
        // collector steps at every script call, and a step over an array of 20,000 timer
        // handles walks all of them.
        asITypeInfo* subType = type->GetEngine()->GetTypeInfoById(typeId);
        // An unknown subtype is treated as collected, so its arrays stay tracked.
        const asDWORD flags = subType ? subType->GetFlags() : static_cast<asDWORD>(asOBJ_GC);
        if (!(flags & asOBJ_GC) && (!(flags & asOBJ_SCRIPT_OBJECT) || (flags & asOBJ_NOINHERIT)))
            dontGarbageCollect = true;
    }
    return true;
}

CScriptArray* ScriptArrayFactory(asITypeInfo* type)
{
    return CScriptArray::create(type);
}
CScriptArray* ScriptArrayLengthFactory(asITypeInfo* type, uint32_t length)
{
    return CScriptArray::create(type, length);
}
CScriptArray* ScriptArrayFillFactory(asITypeInfo* type, uint32_t length, void* value)
{
    return CScriptArray::create(type, length, value);
}
CScriptArray* ScriptArrayListFactory(asITypeInfo* type, void* list)
{
    return CScriptArray::create(type, list);
}

void ScriptArrayAddRef(CScriptArray* self)
{
    self->addRef();
}
void ScriptArrayRelease(CScriptArray* self)
{
    self->release();
}
int ScriptArrayGetRefCount(CScriptArray* self)
{
    return self->getRefCount();
}
void ScriptArraySetFlag(CScriptArray* self)
{
    self->setFlag();
}
bool ScriptArrayGetFlag(CScriptArray* self)
{
    return self->getFlag();
}
void ScriptArrayEnumReferences(asIScriptEngine* engine, CScriptArray* self)
{
    self->enumReferences(engine);
}
void ScriptArrayReleaseAllHandles(asIScriptEngine* engine, CScriptArray* self)
{
    self->releaseAllHandles(engine);
}

void* ScriptArrayOpIndex(uint32_t index, CScriptArray* self)
{
    return self->at(index);
}
CScriptArray* ScriptArrayOpAssign(const CScriptArray& other, CScriptArray* self)
{
    return &(*self = other);
}
void ScriptArrayInsertAt(uint32_t index, void* value, CScriptArray* self)
{
    self->insertAt(index, value);
}
void ScriptArrayRemoveAt(uint32_t index, CScriptArray* self)
{
    self->removeAt(index);
}
void ScriptArrayAdd(void* value, CScriptArray* self)
{
    self->add(value);
}
uint32_t ScriptArrayLength(const CScriptArray* self)
{
    return self->length();
}
void ScriptArraySetCapacity(uint32_t capacity, CScriptArray* self)
{
    self->setCapacity(capacity);
}
void ScriptArrayResize(uint32_t length, CScriptArray* self)
{
    self->resize(length);
}
void ScriptArraySortAscAll(CScriptArray* self)
{
    // length() is 0 while the array is busy, so the whole-array forms sort nothing then.
    self->sortAsc(0, self->length());
}
void ScriptArraySortAsc(uint32_t start, uint32_t count, CScriptArray* self)
{
    self->sortAsc(start, count);
}
void ScriptArraySortDescAll(CScriptArray* self)
{
    self->sortDesc(0, self->length());
}
void ScriptArraySortDesc(uint32_t start, uint32_t count, CScriptArray* self)
{
    self->sortDesc(start, count);
}
void ScriptArrayReverse(CScriptArray* self)
{
    self->reverse();
}
int ScriptArrayFind(void* value, const CScriptArray* self)
{
    return self->find(0, value);
}
int ScriptArrayFindFrom(uint32_t start, void* value, const CScriptArray* self)
{
    return self->find(start, value);
}
int ScriptArrayFindByRef(void* reference, const CScriptArray* self)
{
    return self->findByRef(0, reference);
}
int ScriptArrayFindByRefFrom(uint32_t start, void* reference, const CScriptArray* self)
{
    return self->findByRef(start, reference);
}
bool ScriptArrayOpEquals(const CScriptArray& other, const CScriptArray* self)
{
    return *self == other;
}
bool ScriptArrayIsEmpty(const CScriptArray* self)
{
    return self->isEmpty();
}

} // namespace

void registerScriptArray(asIScriptEngine* engine, bool defaultArray)
{
    // The library calls natively; a generic-only build would reject the bindings below, and
    // the registration check reports that.
    engine->SetTypeInfoUserDataCleanupCallback(cleanupTypeInfoCache, CScriptArray::CacheUserDataType);
    objectType(engine, "Array<class T>", 0, asOBJ_REF | asOBJ_GC | asOBJ_TEMPLATE);

    ScriptApi::TypeBinder r(engine, "Array<T>");
    r.behaviour(asBEHAVE_TEMPLATE_CALLBACK, "bool f(int&in, bool&out)", ScriptArrayTemplateCallback);
    r.behaviour(asBEHAVE_FACTORY, "Array<T>@ f(int&in)", ScriptArrayFactory);
    r.behaviour(asBEHAVE_FACTORY, "Array<T>@ f(int&in, uint)", ScriptArrayLengthFactory);
    r.behaviour(asBEHAVE_FACTORY, "Array<T>@ f(int&in, uint, const T &in)", ScriptArrayFillFactory);
    r.behaviour(asBEHAVE_LIST_FACTORY, "Array<T>@ f(int&in type, int&in list) {repeat T}", ScriptArrayListFactory);
    r.behaviour(asBEHAVE_ADDREF, "void f()", ScriptArrayAddRef);
    r.behaviour(asBEHAVE_RELEASE, "void f()", ScriptArrayRelease);
    r.behaviour(asBEHAVE_GETREFCOUNT, "int f()", ScriptArrayGetRefCount);
    r.behaviour(asBEHAVE_SETGCFLAG, "void f()", ScriptArraySetFlag);
    r.behaviour(asBEHAVE_GETGCFLAG, "bool f()", ScriptArrayGetFlag);
    r.behaviour(asBEHAVE_ENUMREFS, "void f(int&in)", ScriptArrayEnumReferences);
    r.behaviour(asBEHAVE_RELEASEREFS, "void f(int&in)", ScriptArrayReleaseAllHandles);

    // The same native function serves the const and non-const opIndex.
    r.method("T &opIndex(uint)", ScriptArrayOpIndex);
    r.method("const T &opIndex(uint) const", ScriptArrayOpIndex);
    r.method("Array<T> &opAssign(const Array<T>&in)", ScriptArrayOpAssign);
    r.method("void insertAt(uint, const T&in)", ScriptArrayInsertAt);
    r.method("void removeAt(uint)", ScriptArrayRemoveAt);
    r.method("void add(const T&in)", ScriptArrayAdd);
    r.method("uint length() const", ScriptArrayLength);
    r.method("void setCapacity(uint)", ScriptArraySetCapacity);
    r.method("void resize(uint)", ScriptArrayResize);
    r.method("void sortAsc()", ScriptArraySortAscAll);
    r.method("void sortAsc(uint, uint)", ScriptArraySortAsc);
    r.method("void sortDesc()", ScriptArraySortDescAll);
    r.method("void sortDesc(uint, uint)", ScriptArraySortDesc);
    r.method("void reverse()", ScriptArrayReverse);
    r.method("int find(const T&in) const", ScriptArrayFind);
    r.method("int find(uint, const T&in) const", ScriptArrayFindFrom);
    r.method("int findByRef(const T&in) const", ScriptArrayFindByRef);
    r.method("int findByRef(uint, const T&in) const", ScriptArrayFindByRefFrom);
    r.method("bool opEquals(const Array<T>&in) const", ScriptArrayOpEquals);
    r.method("bool isEmpty() const", ScriptArrayIsEmpty);
    // get_length and set_length give scripts a length property alongside length() and resize().
    r.method("uint get_length() const", ScriptArrayLength);
    r.method("void set_length(uint)", ScriptArrayResize);

    // Makes Array<T> the type behind the engine's T[] array syntax.
    if (defaultArray)
        defaultArrayType(engine, "Array<T>");
}

} // namespace qalder
