#pragma once

#include "core/Argument.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"

#include <cstdint>

namespace qalder {

/// A callable target of an Event. Events hold their delegates strongly; the kind tag tells
/// delegate classes apart for equals (script delegates use 1).
class Delegate : public qRefBase
{
public:
    explicit Delegate(uint32_t kind = 0) : kind_(kind) {}
    Delegate(const Delegate&) = delete;
    Delegate& operator=(const Delegate&) = delete;

    /// Runs the target with count arguments; false asks the firing event to drop this delegate.
    virtual bool call(Argument* arguments, uint32_t count) = 0;
    /// The firing event has dropped this delegate after its call returned false. Others that
    /// call a delegate keep it, whatever it returns.
    virtual void dropped() {}
    /// True when other calls the same target; used to find a delegate to remove.
    virtual bool equals(const Delegate& other) const = 0;

    /// call with copies of the two arguments and the count 2 (the network message callback).
    bool call(const Argument& a0, const Argument& a1);

    uint32_t getKind() const { return kind_; }

protected:
    uint32_t kind_ = 0;
};

/// Orders delegate pointers for removal: empty first, equal delegates together, else by address.
struct DelegatePtrSortFunctor
{
    /// Negative, 0 or positive.
    static int compare(const SharedPtr<Delegate>& a, const SharedPtr<Delegate>& b);
    bool operator()(const SharedPtr<Delegate>& a, const SharedPtr<Delegate>& b) const { return compare(a, b) < 0; }
};

} // namespace qalder
