#pragma once

#include "core/RefBase.h"

#include <boost/context/fiber.hpp>

#include <cstddef>
#include <functional>

namespace qalder {

struct TaskGroup;

// User-mode contexts over boost::context::fiber. A suspended fiber may be resumed by any thread,
// so code running on one must not cache anything thread-bound across a switch: the accessors
// below are never inlined, which keeps the compiler from reusing a thread-local address it
// computed before the switch.

/// One execution context of the thread pool. A thread fiber stands for a thread's own stack
/// and only starts and ends that thread; a pool fiber runs its entry function on a 1 MiB
/// guarded stack and may move between threads each time it is suspended. Owned by its pool.
class Fiber : public qRefBase
{
public:
    /// Runs on the target's side once the fiber that switched away is suspended.
    using AfterSwitch = void (*)(Fiber* suspended, void* context);

    static constexpr size_t StackSize = 1024 * 1024;

    /// The calling thread's own context.
    Fiber();
    /// A pool fiber that runs entry when first switched to; when entry returns, the thread it
    /// is on goes back to its home fiber, which deletes it. Throws std::bad_alloc when no
    /// stack can be mapped.
    explicit Fiber(std::function<void()> entry);
    /// Only for thread fibers and pool fibers that have ended.
    ~Fiber() override;

    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    /// Suspends this fiber, which must be the calling thread's current one, and runs `to` on
    /// this thread. `after` runs once this fiber can no longer be running, so it may publish
    /// it for another thread to resume. Returns when some thread switches back here.
    void switchTo(Fiber* to, AfterSwitch after = nullptr, void* context = nullptr);

    /// The group whose pending count this fiber finishes when it next runs (pool use).
    TaskGroup* handOff = nullptr;

private:
    boost::context::fiber run(boost::context::fiber&& caller);
    void arrive(Fiber* from);

    boost::context::fiber context_;
    std::function<void()> entry_;
    // Sanitizer bookkeeping; unused in normal builds.
    void* fakeStack_ = nullptr;
    const void* stackBottom_ = nullptr;
    size_t stackSize_ = 0;
    void* tsanFiber_ = nullptr;
    bool ownsTsanFiber_ = false;

    friend struct FiberStack;
};

/// The fiber running on the calling thread (null before the thread has one).
Fiber* currentFiber();
void setCurrentFiber(Fiber* fiber);
/// The calling thread's own fiber, to which ending pool fibers return.
Fiber* homeFiber();
void setHomeFiber(Fiber* fiber);

} // namespace qalder
