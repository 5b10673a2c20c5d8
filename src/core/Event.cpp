#include "core/Event.h"

namespace qalder {

Event::Event(const Event& other) : qRefBase(), delegates_(other.delegates_) {}

Event& Event::operator+=(const SharedPtr<Delegate>& delegate)
{
    delegates_.add(delegate);
    return *this;
}

Event& Event::operator-=(const SharedPtr<Delegate>& delegate)
{
    // Emptied rather than removed: a fire may be walking the list right now.
    uint32_t index = delegates_.find(delegate);
    if (index != delegates_.count())
        delegates_[index].reset();
    return *this;
}

void Event::fireDelegates(Argument* arguments, uint32_t count)
{
    // While any fire walks the list, entries are emptied but never moved, so each walk calls
    // every entry present at its start at most once, nested fires included; the outermost
    // fire drops the emptied entries when it ends. Delegates added by a call land behind the
    // start count and wait for the next fire.
    ++firing_;
    try {
        for (uint32_t i = delegates_.count(); i-- != 0;) {
            // The copy keeps the delegate alive through its call, even if the call empties the entry.
            SharedPtr<Delegate> current = delegates_[i];
            Delegate* delegate = current.get();
            if (delegate == nullptr) {
                delegates_[i].reset();
            } else if (!delegate->call(arguments, count)) {
                delegates_[i].reset();
                delegate->dropped();
            }
        }
    } catch (...) {
        // The emptied entries wait for the next fire.
        --firing_;
        throw;
    }
    if (--firing_ == 0)
        dropEmptied();
}

void Event::dropEmptied()
{
    for (uint32_t i = delegates_.count(); i-- != 0;) {
        if (delegates_[i].get() == nullptr)
            delegates_.removeAt(i, true);
    }
}

void Event::fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3, const Argument& a4,
                 const Argument& a5, const Argument& a6, const Argument& a7, const Argument& a8, const Argument& a9)
{
    Argument arguments[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9};
    fireDelegates(arguments, 10);
}

void Event::fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3, const Argument& a4,
                 const Argument& a5, const Argument& a6, const Argument& a7, const Argument& a8)
{
    Argument arguments[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8};
    fireDelegates(arguments, 9);
}

void Event::fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3, const Argument& a4,
                 const Argument& a5, const Argument& a6, const Argument& a7)
{
    Argument arguments[] = {a0, a1, a2, a3, a4, a5, a6, a7};
    fireDelegates(arguments, 8);
}

void Event::fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3, const Argument& a4,
                 const Argument& a5, const Argument& a6)
{
    Argument arguments[] = {a0, a1, a2, a3, a4, a5, a6};
    fireDelegates(arguments, 7);
}

void Event::fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3, const Argument& a4,
                 const Argument& a5)
{
    Argument arguments[] = {a0, a1, a2, a3, a4, a5};
    fireDelegates(arguments, 6);
}

void Event::fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3, const Argument& a4)
{
    Argument arguments[] = {a0, a1, a2, a3, a4};
    fireDelegates(arguments, 5);
}

void Event::fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3)
{
    Argument arguments[] = {a0, a1, a2, a3};
    fireDelegates(arguments, 4);
}

void Event::fire(const Argument& a0, const Argument& a1, const Argument& a2)
{
    Argument arguments[] = {a0, a1, a2};
    fireDelegates(arguments, 3);
}

void Event::fire(const Argument& a0, const Argument& a1)
{
    Argument arguments[] = {a0, a1};
    fireDelegates(arguments, 2);
}

void Event::fire(const Argument& a0)
{
    Argument argument(a0);
    fireDelegates(&argument, 1);
}

void Event::fire()
{
    fireDelegates(nullptr, 0);
}

} // namespace qalder
