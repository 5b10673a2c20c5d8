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
    if (kind == NT_UPDATE || kind == NT_BOTH)
        updateObservers_.insert(observer, update);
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
    // Each entry leaves the map before its callback runs, taken from the end: a callback that
    // removes other observers only shortens what is left, so nobody is called twice, nobody
    // removed is called, and nothing past the end is read.
    while (!destructionObservers_.isEmpty()) {
        const uint32_t last = destructionObservers_.count() - 1;
        const auto entry = destructionObservers_[last];
        destructionObservers_.removeAt(last);
        (entry.key->*entry.value)(this);
    }
    if (!destructionObservers_.keepsCapacity())
        destructionObservers_.setCapacity(0);
}

} // namespace qalder
