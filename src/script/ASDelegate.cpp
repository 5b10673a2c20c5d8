#include "script/ASDelegate.h"

#include "core/Event.h"
#include "core/Log.h"
#include "math/Vector3.h"
#include "scene/Object.h"
#include "script/ASEngine.h"
#include "script/ScriptApiFrame.h"
#include "script/ScriptBinder.h"

#include <angelscript.h>

namespace qalder {

namespace {

// User-data slot of the delegate lists on script objects and functions.
constexpr asPWORD DelegateListSlot = 0;

using DelegateList = Array<WeakPtr<ASDelegate>>;

void invalidateList(DelegateList* list)
{
    if (list == nullptr)
        return;
    for (uint32_t i = 0; i < list->count(); ++i) {
        if (SharedPtr<ASDelegate> delegate = (*list)[i].lock())
            delegate->invalidate();
    }
    delete list;
}

} // namespace

ASDelegate::ASDelegate(asIScriptFunction* handle) : Delegate(Kind)
{
    if (handle == nullptr)
        return;
    asIScriptEngine* engine = handle->GetEngine();
    if (ASEngine* host = ASEngine::fromScriptEngine(engine))
        host_ = host->getLifetime();

    if (handle->GetFuncType() == asFUNC_DELEGATE) {
        void* object = handle->GetDelegateObject();
        asITypeInfo* type = handle->GetDelegateObjectType();
        // Only script objects carry the weak flag and the user data a subscription needs.
        if (object && type && (type->GetFlags() & asOBJ_SCRIPT_OBJECT)) {
            weakFlag_ = engine->GetWeakRefFlagOfScriptObject(object, type);
            if (weakFlag_) {
                weakFlag_->AddRef();
                object_ = object;
                objectType_ = type;
                function_ = handle->GetDelegateFunction();
            }
        }
    } else {
        function_ = handle;
    }

    // The bound object stays referenced by the weak flag only: the script delegate object,
    // which held it strongly, goes here.
    handle->Release();
}

SharedPtr<ASDelegate> ASDelegate::create(asIScriptFunction* handle)
{
    SharedPtr<ASDelegate> delegate(new ASDelegate(handle));
    if (!delegate) {
        if (handle)
            handle->Release();
        return delegate;
    }
    // Entered once a strong reference exists: the list holds it weakly.
    if (delegate->function_) {
        List* list = delegate->ownerList();
        if (list == nullptr) {
            list = new List;
            delegate->setOwnerList(list);
        }
        delegate->listIndex_ = list->add(WeakPtr<ASDelegate>(delegate));
    }
    return delegate;
}

ASDelegate::~ASDelegate()
{
    if (function_) {
        if (List* list = ownerList()) {
            // Many delegates may share one function: leave by the recorded index, the last
            // entry taking the place.
            const uint32_t index = listIndex_;
            if (index < list->count() && (*list)[index].block() == ReferenceBlock::of(this)) {
                list->removeAt(index, false);
                if (index < list->count()) {
                    if (ASDelegate* moved = (*list)[index].get())
                        moved->listIndex_ = index;
                }
            } else {
                for (uint32_t i = list->count(); i-- != 0;) {
                    if ((*list)[i].expired())
                        list->removeAt(i, false);
                }
            }
            if (list->count() == 0) {
                delete list;
                setOwnerList(nullptr);
            }
        }
    }
    if (weakFlag_)
        weakFlag_->Release();
}

ASDelegate::List* ASDelegate::ownerList() const
{
    if (object_)
        return static_cast<List*>(static_cast<asIScriptObject*>(object_)->GetUserData(DelegateListSlot));
    if (function_)
        return static_cast<List*>(function_->GetUserData(DelegateListSlot));
    return nullptr;
}

void ASDelegate::setOwnerList(List* list)
{
    if (object_)
        static_cast<asIScriptObject*>(object_)->SetUserData(list, DelegateListSlot);
    else if (function_)
        function_->SetUserData(list, DelegateListSlot);
}

bool ASDelegate::call(Argument* arguments, uint32_t count)
{
    if (!removal_.isEmpty())
        removal_ = String();
    if (function_ == nullptr)
        return false;
    // Read once: delegates fire on the script thread, where nothing lets the host go while a
    // frame runs.
    ASEngine* host = host_ ? host_->host : nullptr;
    if (host == nullptr) {
        invalidate();
        return false;
    }
    // Kept apart: the call may invalidate this delegate. The context holds the function
    // until its next call, so it is still there for the report.
    asIScriptFunction* function = function_;
    if (object_ == nullptr) {
        bool result = host->executeScriptFunction(function, nullptr, arguments, count);
        if (!result)
            noteFailure(*host, function);
        return result;
    }

    // Revive-proof: the flag is read under its lock, and the reference taken before it opens.
    weakFlag_->Lock();
    bool dead = weakFlag_->Get();
    if (!dead)
        host->getScriptEngine()->AddRefScriptObject(object_, objectType_);
    weakFlag_->Unlock();
    if (dead)
        return false;
    // Held locally: the call may invalidate this delegate (the object's last handle dropped).
    void* object = object_;
    asITypeInfo* type = objectType_;
    type->AddRef();
    bool result = host->executeScriptFunction(function, object, arguments, count);
    if (!result)
        noteFailure(*host, function);
    host->getScriptEngine()->ReleaseScriptObject(object, type);
    type->Release();
    return result;
}

void ASDelegate::noteFailure(ASEngine& host, asIScriptFunction* function)
{
    // Worded now: the function and the reason may be gone by the time the event drops it.
    removal_ = String("ASDelegate: Removed the handler ", function->GetDeclaration(true, true, false),
                      String(" from its event after ", host.lastFailure()));
}

void ASDelegate::dropped()
{
    // The firing event drops the handler: say so, or it just falls silent.
    if (!removal_.isEmpty())
        Logger::warning(removal_);
    removal_ = String();
}

bool ASDelegate::equals(const Delegate& other) const
{
    if (other.getKind() != Kind)
        return false;
    const auto& delegate = static_cast<const ASDelegate&>(other);
    return delegate.object_ == object_ && delegate.function_ == function_;
}

void ASDelegate::invalidate()
{
    if (weakFlag_) {
        weakFlag_->Release();
        weakFlag_ = nullptr;
    }
    objectType_ = nullptr;
    object_ = nullptr;
    function_ = nullptr;
}

void invalidateObjectDelegates(asIScriptObject* object)
{
    // The dying owner's user data is left as it is.
    invalidateList(static_cast<DelegateList*>(object->GetUserData(DelegateListSlot)));
}

void invalidateFunctionDelegates(asIScriptFunction* function)
{
    invalidateList(static_cast<DelegateList*>(function->GetUserData(DelegateListSlot)));
}

Event* addEventDelegate(asIScriptFunction* handle, Event* event)
{
    if (handle == nullptr) {
        ScriptApi::setScriptException("Cannot subscribe a null function handle");
        return event;
    }
    SharedPtr<ASDelegate> delegate = ASDelegate::create(handle);
    if (!delegate || !delegate->isValid()) {
        ScriptApi::setScriptException("Only functions and methods of script objects can subscribe to events");
        return event;
    }
    *event += delegate;
    return event;
}

Event* removeEventDelegate(asIScriptFunction* handle, Event* event)
{
    if (handle == nullptr)
        return event;
    SharedPtr<ASDelegate> delegate = ASDelegate::create(handle);
    if (delegate && delegate->isValid())
        *event -= delegate;
    return event;
}

void registerEventOperators(asIScriptEngine* engine, const char* eventType, const char* callbackType)
{
    String add(eventType, "& opAddAssign(", String(callbackType, "@)"));
    String remove(eventType, "& opSubAssign(", String(callbackType, "@)"));
    const ScriptApi::TypeBinder r(engine, eventType);
    r.method(add.c_str(), addEventDelegate);
    r.method(remove.c_str(), removeEventDelegate);
}

void callPickingDelegate(Object* object, const Vector3& a, const Vector3& b, ASDelegate& delegate)
{
    // The object travels counted, so the callback may keep it; the vectors are only borrowed.
    Argument arguments[3] = {Argument(static_cast<qRefBase*>(object)), Argument(const_cast<Vector3*>(&a)),
                             Argument(const_cast<Vector3*>(&b))};
    delegate.call(arguments, 3);
}

} // namespace qalder
