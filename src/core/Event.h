#pragma once

#include "core/Argument.h"
#include "core/Array.h"
#include "core/Delegate.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"

#include <cstdint>

namespace qalder {

/// A list of delegates fired with up to ten Arguments, last added first. A delegate that
/// returns false, or whose entry was emptied by operator-=, leaves the list when the fire
/// ends. Each entry runs at most once per fire, even when a delegate fires the event again.
/// Fired on the game job only.
class Event : public qRefBase
{
public:
    Event() = default;
    /// Shares the delegates: each entry takes its own strong reference.
    Event(const Event& other);
    Event& operator=(const Event&) = delete;

    // One overload per argument count; derived events override the counts they care about.
    virtual void fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3,
                      const Argument& a4, const Argument& a5, const Argument& a6, const Argument& a7,
                      const Argument& a8, const Argument& a9);
    virtual void fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3,
                      const Argument& a4, const Argument& a5, const Argument& a6, const Argument& a7,
                      const Argument& a8);
    virtual void fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3,
                      const Argument& a4, const Argument& a5, const Argument& a6, const Argument& a7);
    virtual void fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3,
                      const Argument& a4, const Argument& a5, const Argument& a6);
    virtual void fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3,
                      const Argument& a4, const Argument& a5);
    virtual void fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3,
                      const Argument& a4);
    virtual void fire(const Argument& a0, const Argument& a1, const Argument& a2, const Argument& a3);
    virtual void fire(const Argument& a0, const Argument& a1, const Argument& a2);
    virtual void fire(const Argument& a0, const Argument& a1);
    virtual void fire(const Argument& a0);
    virtual void fire();
    /// True while the list has entries, emptied ones included.
    virtual bool hasDelegates() const { return delegates_.count() != 0; }

    /// Appends; the same delegate may be added twice.
    Event& operator+=(const SharedPtr<Delegate>& delegate);
    /// Empties the first entry equal to the delegate; the next fire drops it.
    Event& operator-=(const SharedPtr<Delegate>& delegate);

    uint32_t delegateCount() const { return delegates_.count(); }

protected:
    /// Calls the delegates from the last entry present at the start down to the first. The
    /// arguments are the caller's copies.
    void fireDelegates(Argument* arguments, uint32_t count);

private:
    /// Removes the emptied entries, once no fire walks the list.
    void dropEmptied();

    Array<SharedPtr<Delegate>, DelegatePtrSortFunctor> delegates_;
    /// Fires under way on this event (nested fires count each).
    uint32_t firing_ = 0;
};

} // namespace qalder
