/*
 * Implements the two-argument call and the comparison that orders delegate pointers for removal.
 */
#include "core/Delegate.h"

#include <cstdint>

namespace qalder {

bool Delegate::call(const Argument& a0, const Argument& a1)
{
    Argument arguments[] = {a0, a1};
    return call(arguments, 2);
}

int DelegatePtrSortFunctor::compare(const SharedPtr<Delegate>& a, const SharedPtr<Delegate>& b)
{
    const Delegate* x = a.get();
    const Delegate* y = b.get();
    if (x == y)
        return 0;
    if (x == nullptr)
        return -1;
    if (y == nullptr)
        return 1;
    // Distinct delegates with the same target compare 0, so a search by one finds the other.
    if (x->equals(*y))
        return 0;
    return reinterpret_cast<uintptr_t>(x) < reinterpret_cast<uintptr_t>(y) ? -1 : 1;
}

} // namespace qalder
