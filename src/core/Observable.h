#pragma once

#include "core/Map.h"
#include "core/RefBase.h"

#include <cstdint>
#include <type_traits>

namespace qalder {

/// Identity of an object that watches Observables; the callbacks it registers are its own
/// member functions. Deliberately not polymorphic: callbacks reach the derived object through
/// the adjustment in the member-function pointer, and a vtable here would make UBSan's vptr
/// check reject calls to classes that hold qObserver behind another base.
class qObserver
{
protected:
    ~qObserver() = default;
};

/// Which observer map an addObserver or removeObserver call works on.
enum qNotificationType : int
{
    NT_DESTRUCTION = 0,
    NT_UPDATE = 1,
    NT_BOTH = 2,
};

/// Base of every watched engine object. Holds raw observer pointers with one member callback
/// each: observers remove themselves before they die. Used on one thread at a time.
class Observable : public qRefBase
{
public:
    /// Chosen by the notifier (Timer sends 255, entities the mask of what changed).
    using UpdateType = uint8_t;
    /// Called with the notifying Observable and the update type.
    using UpdateCallback = void (qObserver::*)(const void* source, UpdateType type);
    /// Called with the dying Observable, from its destructor.
    using DestructionCallback = void (qObserver::*)(const void* source);

    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    /// Tells the destruction observers, last entry first (see notifyDestruction).
    ~Observable() override;

    /// Calls every update callback, in index order, with this and the type.
    virtual void notify(UpdateType type);
    /// As notify, skipping the given observer.
    virtual void notifyExcept(qObserver* observer, UpdateType type);

    /// Registers (or replaces) the observer's callbacks in the maps that kind names; the
    /// callback of a map the kind leaves out may be null.
    void addObserver(qObserver* observer, int kind, UpdateCallback update, DestructionCallback destruction);
    /// The same for a member function of any class that derives from qObserver.
    template <class T> void addObserver(T* observer, int kind,
                                        std::type_identity_t<void (T::*)(const void*, UpdateType)> update,
                                        std::type_identity_t<void (T::*)(const void*)> destruction = nullptr)
    {
        addObserver(static_cast<qObserver*>(observer), kind, static_cast<UpdateCallback>(update),
                    static_cast<DestructionCallback>(destruction));
    }
    /// Removes the observer from the maps that kind names; an unregistered observer is
    /// ignored. Fatal on an unknown kind.
    void removeObserver(qObserver* observer, int kind);

    uint32_t updateObserverCount() const { return updateObservers_.count(); }
    /// Whether observer is the only one told about updates.
    bool updatedOnlyFor(const qObserver* observer) const
    {
        return updateObservers_.count() == 1 && updateObservers_.keyAt(0) == observer;
    }
    uint32_t destructionObserverCount() const { return destructionObservers_.count(); }

protected:
    /// Runs before an update observer registers: what it is to hear starts after this.
    virtual void beforeUpdateObserverAdded() {}
    /// First step of destruction: tells the destruction observers registered when it starts
    /// (not those that register meanwhile) and leaves the destruction map empty.
    void notifyDestruction();

private:
    Map<qObserver*, UpdateCallback> updateObservers_;
    Map<qObserver*, DestructionCallback> destructionObservers_;
};

} // namespace qalder
