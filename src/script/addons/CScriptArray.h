#pragma once

#include "script/AngelScriptFwd.h"
#include "script/OwnCall.h"

#include <cstdint>
#include <vector>

namespace qalder {

namespace ElementOps {
union Slot;
} // namespace ElementOps

/// The object behind every script "Array<T>": elements of one script type stored back to
/// back. Primitives and plain-data value types (asOBJ_POD: the math types) are stored inline;
/// handles, reference objects and value types with their own lifetime rules as pointers, so
/// those objects never move. Grows by half its capacity at a time. Counted with atomics and
/// known to the script garbage collector. Script-called operations report failures as script
/// exceptions; engine code calling without a running script gets no exception and no change.
/// While one of the array's own calls runs script code (element constructors, copies,
/// comparisons), every other use of that array is refused with a script exception: nothing
/// moves under the call, and the array stays whole. Elements a call removes are released when
/// it ends: their destructors meet the array finished and free to use.
class CScriptArray
{
public:
    /// New arrays of an instance type ("Array<T>" for one T), holding one reference; null
    /// when the type is missing or the array cannot be made.
    static CScriptArray* create(asITypeInfo* type, uint32_t length = 0);
    static CScriptArray* create(asITypeInfo* type, uint32_t length, const void* value);
    /// From an initialisation list: a count, then the values.
    static CScriptArray* create(asITypeInfo* type, void* list);

    void addRef() const;
    void release() const;

    asITypeInfo* getArrayObjectType() const { return objType_; }
    asITypeInfo* type() const { return objType_; }
    const CallMark& callMark() const { return mark_; }
    CollectorPacing* collectorPacing() const;
    int getElementTypeId() const { return subTypeId_; }
    uint32_t length() const;
    bool isEmpty() const { return length() == 0; }
    uint32_t capacity() const;

    /// The element: the object for object subtypes (inline or not), else the stored value or
    /// handle.
    /// Null (and "Index out of bounds") past the end.
    void* at(uint32_t index);
    const void* at(uint32_t index) const;
    /// Stores a copy of the value: objects by assignment, handles with a reference.
    void setValue(uint32_t index, const void* value);

    /// Appends; the capacity grows geometrically, so n adds cost O(n) copies.
    void add(const void* value);
    void insertAt(uint32_t index, const void* value);
    void removeAt(uint32_t index);
    void resize(uint32_t length);
    void setCapacity(uint32_t capacity);
    void reverse();
    CScriptArray& operator=(const CScriptArray& other);
    bool operator==(const CScriptArray& other) const;

    int find(uint32_t start, const void* value) const;
    int findByRef(uint32_t start, const void* reference) const;
    /// Stable merge sorts (by opCmp for objects), O(n log n) comparisons; null handles first.
    void sortAsc(uint32_t start, uint32_t count);
    void sortDesc(uint32_t start, uint32_t count);

    // Garbage-collector behaviours.
    int getRefCount() const;
    void setFlag();
    bool getFlag() const;
    void enumReferences(asIScriptEngine* engine);
    void releaseAllHandles(asIScriptEngine* engine);

    /// How one instance type's elements compare, found once and kept on the type.
    struct Cache;
    /// User-data slot of the cache on each instance type.
    static constexpr uint32_t CacheUserDataType = 1000;

protected:
    CScriptArray(asITypeInfo* type, uint32_t length, const void* value);
    CScriptArray(asITypeInfo* type, void* list);
    virtual ~CScriptArray();
    CScriptArray(const CScriptArray&) = delete;

private:
    /// One of the array's own calls (and the other array's, of a copy or comparison), as OwnCall
    /// runs it; the elements the call removed are released once both arrays are free again.
    class Operation;
    class Dropped;

    struct Buffer
    {
        uint32_t capacity;
        uint32_t count;
        alignas(8) unsigned char data[1];
    };

    /// Builds an array in script memory from the constructor arguments: null (the exception
    /// raised) when memory or the construction failed.
    template <class... Args> static CScriptArray* make(asITypeInfo* type, Args... args);
    void initialise(asITypeInfo* type);
    /// Whether no call of the array runs script code; raises the refusal when one does.
    bool idle() const { return mark_.idle(objType_); }
    uint32_t elementCount() const { return buffer_ ? buffer_->count : 0; }
    /// at() and setValue() for the array's own calls, which run while it is busy.
    void* item(uint32_t index);
    /// Elements removed go to `dropped` when given, else are released at once.
    void store(uint32_t index, const void* value, Dropped* dropped);
    void precache();
    bool checkMaxSize(uint64_t count) const;
    Buffer* allocateBuffer(uint32_t capacity);
    bool createBuffer(uint32_t count);
    /// The capacity to grow to for newCount elements: at least half as much again.
    uint32_t grownCapacity(uint32_t newCount) const;
    /// Default elements in [from, to); false (with a script exception) when an object could not
    /// be made, the range then holding only what destruct undoes.
    bool construct(Buffer* buffer, uint32_t from, uint32_t to);
    void destruct(Buffer* buffer, uint32_t from, uint32_t to, Dropped* dropped);
    /// Releases an element's object or handle target, or keeps it for the end of the call.
    void drop(void* object, Dropped* dropped);
    void releaseAll(const Dropped& dropped);
    /// After the script library ran an element's code: paces the collector.
    void ranElementCode() const;
    void resize(int64_t delta, uint32_t at, Dropped* dropped);
    void sort(uint32_t start, uint32_t count, bool ascending);
    /// Sort the positions by the elements they name.
    template <class T> void sortAs(std::vector<uint32_t>& order, bool ascending) const;
    void sortPrimitives(std::vector<uint32_t>& order, bool ascending) const;
    /// False (with a script exception) when a comparison failed.
    bool sortObjects(std::vector<uint32_t>& order, bool ascending) const;
    /// The storage of element i: the value (inline objects too), or the object or handle pointer.
    void* slot(uint32_t index) const;
    /// The object or handle target whose storage this is; the storage itself for inline values.
    void* objectAt(const void* storage) const;
    bool isObjectOrHandle() const;
    bool isHandle() const;
    /// Storage holds pointers: handles, and objects that are not stored inline.
    bool storesPointers() const { return isObjectOrHandle() && !inlineValues_; }
    /// The element whose storage this is (see slot), as the element operations take it.
    ElementOps::Slot element(const void* storage) const;

    mutable int refCount_ = 1;
    mutable bool gcFlag_ = false;
    /// Whether one of the array's calls is running script code.
    CallMark mark_;
    /// Whether element constructors, copies or destructors may run script code.
    bool runsScript_ = false;
    asITypeInfo* objType_ = nullptr;
    Buffer* buffer_ = nullptr;
    uint32_t elementSize_ = 0;
    int subTypeId_ = 0;
    /// Plain-data value objects stored in the buffer itself.
    bool inlineValues_ = false;
    Cache* cache_ = nullptr;
};

/// Registers "Array<T>" and, with `defaultArray`, makes it what "T[]" means in scripts.
void registerScriptArray(asIScriptEngine* engine, bool defaultArray);

} // namespace qalder
