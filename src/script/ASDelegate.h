#pragma once

#include "core/Array.h"
#include "core/Delegate.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "script/ASEngine.h"
#include "script/AngelScriptFwd.h"

#include <cstdint>

namespace qalder {

namespace AngelScript {
class asILockableSharedBool;
}

class Event;
class Object;
class Vector3;

/// Calls a script function, or a script method bound to a script object, when its event fires.
/// Holds the object only weakly (through the object's weak-reference flag), the function not at
/// all and the host through its shared lifetime record, so a subscription keeps nothing alive; the clean-up
/// callbacks below invalidate it when its object or function dies. Events own delegates;
/// script thread only.
class ASDelegate : public Delegate
{
public:
    /// Kind tag of script delegates, compared by equals.
    static constexpr uint32_t Kind = 1;

    /// Wraps a function handle and takes over the reference passed with it, and enters the
    /// delegate in its owner's list. Null, or a method bound to anything but a script object,
    /// gives an invalid delegate (isValid()).
    static SharedPtr<ASDelegate> create(asIScriptFunction* handle);
    ~ASDelegate() override;

    /// False when invalid, when the host or the bound object is gone, or when the script call
    /// fails (logged by the host): the firing event then drops this delegate.
    bool call(Argument* arguments, uint32_t count) override;
    /// Logs the removal and why, when the last call failed in the script.
    void dropped() override;
    /// Same kind, same bound object and same function.
    bool equals(const Delegate& other) const override;

    /// Never called again; the event drops the delegate when it next fires.
    void invalidate();
    bool isValid() const { return function_ != nullptr; }
    asIScriptFunction* getFunction() const { return function_; }
    void* getObject() const { return object_; }

private:
    explicit ASDelegate(asIScriptFunction* handle);

    using List = Array<WeakPtr<ASDelegate>>;

    /// Keeps what dropped() says of the failed call: the handler and why.
    void noteFailure(ASEngine& host, asIScriptFunction* function);

    /// The list of live delegates on the owner (bound object, else function); null if none.
    List* ownerList() const;
    void setOwnerList(List* list);

    SharedPtr<ASEngine::Lifetime> host_;
    void* object_ = nullptr;
    asILockableSharedBool* weakFlag_ = nullptr;
    asIScriptFunction* function_ = nullptr;
    asITypeInfo* objectType_ = nullptr;
    /// This delegate's entry in its owner's list.
    uint32_t listIndex_ = 0;
    /// The removal line of the last call, when it failed in the script; empty otherwise.
    String removal_;
};

/// Script-library clean-up callbacks (user data 0): invalidate the delegates of a dying
/// script object or function and free their list. Installed by the host.
void invalidateObjectDelegates(asIScriptObject* object);
void invalidateFunctionDelegates(asIScriptFunction* function);

/// "opAddAssign": subscribes the handle (its reference taken over); a null handle or one that
/// cannot be held weakly is refused with a script exception. Returns the event.
Event* addEventDelegate(asIScriptFunction* handle, Event* event);
/// "opSubAssign": removes the first equal subscription; nothing happens when there is none.
Event* removeEventDelegate(asIScriptFunction* handle, Event* event);
/// Registers "E& opAddAssign(C@)" and "E& opSubAssign(C@)" on the event type E.
void registerEventOperators(asIScriptEngine* engine, const char* eventType, const char* callbackType);

/// Reports a pick to a "PickingCallback": the object (null for none), then the two vectors,
/// which stay the caller's. The call's result is not used.
void callPickingDelegate(Object* object, const Vector3& a, const Vector3& b, ASDelegate& delegate);

} // namespace qalder
