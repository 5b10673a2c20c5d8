#pragma once

#include "script/AngelScriptFwd.h"

namespace qalder {

/// A weak reference to a script object: the value behind "weakref<T>" and "const_weakref<T>",
/// also held by script delegates. It keeps no strong reference to the object, only the
/// object's shared weak-reference flag, which says when the object has died. The address
/// alone never decides anything: a new object may reuse a dead one's memory, and only the
/// flag tells them apart. Script thread only, except get(), which is safe against a release
/// on another thread.
///
/// Packed to 4-byte alignment: scripts keep weak references as values on the script stack,
/// which aligns them to 4 bytes only.
class __attribute__((packed, aligned(4))) ScriptWeakRef
{
public:
    /// An empty weak reference of the weak-reference type `type` (holds a reference on it).
    explicit ScriptWeakRef(asITypeInfo* type);
    /// A weak reference to `object` (null allowed); takes no reference to the object.
    ScriptWeakRef(void* object, asITypeInfo* type);
    ScriptWeakRef(const ScriptWeakRef& other);
    ~ScriptWeakRef();

    /// Handle assignment from another weak reference; see assign().
    ScriptWeakRef& operator=(const ScriptWeakRef& other) { return assign(other); }

    /// The object with a reference added for the caller, or null once it has died.
    void* get() const;
    /// The type T of "weakref<T>": release what get() returned through it.
    asITypeInfo* getRefType() const;
    /// The weak-reference type itself ("weakref<T>" or "const_weakref<T>").
    asITypeInfo* getType() const { return type_; }

    /// Copies the other weak reference. Between different types only "weakref<T>" into
    /// "const_weakref<T>" of the same T is allowed; anything else leaves this unchanged.
    ScriptWeakRef& assign(const ScriptWeakRef& other);
    /// Points at `object` (null empties it); takes no reference to the object.
    ScriptWeakRef& assignObject(void* object);
    /// Same referent, alive or dead together, and compatible types.
    bool equals(const ScriptWeakRef& other) const;
    /// Whether get() would yield this object; a dead referent compares equal to null only.
    bool equalsObject(const void* object) const;

private:
    bool isDead() const;
    bool acceptsType(const asITypeInfo* otherType) const;

    void* referent_ = nullptr;
    asITypeInfo* type_ = nullptr;
    asILockableSharedBool* flag_ = nullptr;
};
static_assert(sizeof(ScriptWeakRef) == 3 * sizeof(void*), "scripts store weak references as three pointers");

/// Registers "weakref<T>" and "const_weakref<T>".
void registerScriptWeakRef(asIScriptEngine* engine);
/// The same declarations in the generic calling convention, for a script library built
/// without native calls; registerScriptWeakRef picks this set by itself when it must.
void registerScriptWeakRefGeneric(asIScriptEngine* engine);

} // namespace qalder
