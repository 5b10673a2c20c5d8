#include "core/Observable.h"

#include "core/Error.h"

namespace qalder {

Observable::~Observable()
{
    notifyDestruction();
}

void Observable::notify(UpdateType type)
{
    // The count is read again at every index: a callback may add or remove observers.
    for (uint32_t i = 0; i < updateObservers_.count(); ++i) {
        // A copy: an insert by the callback may move the map's storage.
        const auto entry = updateObservers_[i];
        (entry.key->*entry.value)(this, type);
    }
}

void Observable::notifyExcept(qObserver* observer, UpdateType type)
{
    for (uint32_t i = 0; i < updateObservers_.count(); ++i) {
        const auto entry = updateObservers_[i];
        if (entry.key != observer)
            (entry.key->*entry.value)(this, type);
    }
}

void Observable::addObserver(qObserver* observer, int kind, UpdateCallback update, DestructionCallback destruction)
{
    if (kind == NT_UPDATE || kind == NT_BOTH) {
        beforeUpdateObserverAdded();
        updateObservers_.insert(observer, update);
    }
    if (kind == NT_DESTRUCTION || kind == NT_BOTH)
        destructionObservers_.insert(observer, destruction);
}

void Observable::removeObserver(qObserver* observer, int kind)
{
    if (kind < NT_DESTRUCTION || kind > NT_BOTH)
        reportError(1, "An unknown notification type was used on an Observable object");
    if (kind == NT_UPDATE || kind == NT_BOTH)
        updateObservers_.remove(observer, true);
    if (kind == NT_DESTRUCTION || kind == NT_BOTH)
        destructionObservers_.remove(observer, true);
}

void Observable::notifyDestruction()
{
    // Only the observers present when the walk starts are told: one that registers during the
    // walk is not called, so it cannot keep the walk going. Each entry leaves the map before
    // its callback runs, last first; one that an earlier callback removed is skipped.
    const Map<qObserver*, DestructionCallback> present(destructionObservers_);
    for (uint32_t i = present.count(); i-- != 0;) {
        const uint32_t index = destructionObservers_.find(present.keyAt(i));
        if (index == destructionObservers_.count())
            continue;
        // The current entry: a callback may have registered this observer again.
        const auto entry = destructionObservers_[index];
        destructionObservers_.removeAt(index);
        (entry.key->*entry.value)(this);
    }
    // Late registrations are dropped uncalled.
    if (destructionObservers_.keepsCapacity()) {
        while (!destructionObservers_.isEmpty())
            destructionObservers_.removeAt(destructionObservers_.count() - 1);
    } else {
        destructionObservers_.setCapacity(0);
    }
}

} // namespace qalder
