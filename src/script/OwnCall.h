#pragma once

#include "script/AngelScriptFwd.h"
#include "script/CollectorPacing.h"

#include <cstddef>

namespace qalder {

/// Whether one of a script object's own calls is running script code (element constructors,
/// copies, comparisons, destructors). Meanwhile every other use of the object is refused with
/// the same script exception: nothing moves under the call, and what it holds stays alive.
class CallMark
{
public:
    bool busy() const { return calls_ > 0; }
    /// True when none runs; else raises the refusal for the object's type.
    bool idle(asITypeInfo* type) const
    {
        if (calls_ == 0) [[likely]]
            return true;
        refuse(type);
        return false;
    }
    /// Raises "Cannot use <type> while one of its own calls runs script code".
    static void refuse(asITypeInfo* type);
    void enter() const { ++calls_; }
    void leave() const { --calls_; }

private:
    mutable int calls_ = 0;
};

/// One of an object's own calls, with the other object of a copy, swap or comparison; usable
/// when neither is busy (else the refusal is raised). A call that may run script code
/// (`scripted`) marks both until it ends, holds a reference to each (that code may drop the
/// last handle to either), and paces the collector (see CollectorPacing) by the larger one's
/// `elements`. Object has addRef(), release(), type(), callMark() and collectorPacing().
template <class Object> class OwnCall
{
public:
    // Inline, the rest out of line: most calls on primitives run no script code.
    [[gnu::always_inline]] OwnCall(Object& object, Object* other, bool scripted, size_t elements)
        : object_(object),
          other_(other == &object ? nullptr : other),
          usable_(object.callMark().idle(object.type()) &&
                  (other_ == nullptr || other_->callMark().idle(other_->type()))),
          held_(usable_ && scripted)
    {
        if (held_)
            hold(elements);
    }
    [[gnu::always_inline]] ~OwnCall()
    {
        if (held_)
            letGo();
    }
    OwnCall(const OwnCall&) = delete;
    OwnCall& operator=(const OwnCall&) = delete;

    explicit operator bool() const { return usable_; }
    /// Whether the call may run script code, marking and holding the objects.
    bool held() const { return held_; }
    /// Ends the marks before the call's last script code, which may then use the objects.
    void unmark()
    {
        if (!marked_)
            return;
        marked_ = false;
        if (other_)
            other_->callMark().leave();
        object_.callMark().leave();
    }

private:
    [[gnu::noinline]] void hold(size_t elements)
    {
        pacing_.start(object_.collectorPacing(), elements);
        object_.addRef();
        object_.callMark().enter();
        if (other_) {
            other_->addRef();
            other_->callMark().enter();
        }
        marked_ = true;
    }
    [[gnu::noinline]] void letGo()
    {
        unmark();
        if (other_)
            other_->release();
        // May be the last reference: nothing of the object is touched after it.
        object_.release();
    }

    // Ends last: its catch-up step runs once the objects are let go.
    CollectorPacing::Call pacing_;
    Object& object_;
    Object* other_;
    bool usable_;
    bool held_;
    bool marked_ = false;
};

} // namespace qalder
