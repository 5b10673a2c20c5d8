#include "core/Fiber.h"

#include <boost/context/protected_fixedsize_stack.hpp>

#include <utility>

#if defined(QALDER_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(QALDER_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace qalder {

namespace {

struct FiberThreadState
{
    Fiber* current = nullptr;
    Fiber* home = nullptr;
    // Set by a pool fiber that returned from its entry, for the home fiber to delete.
    Fiber* ended = nullptr;
};

// noipa: each call computes the address anew, so a fiber that moved threads sees its new one.
[[gnu::noipa]] FiberThreadState& threadState()
{
    thread_local FiberThreadState state;
    return state;
}

} // namespace

// Records where the stack lies: the sanitizers must be told about every switch onto it.
struct FiberStack
{
    boost::context::protected_fixedsize_stack inner;
    Fiber* owner;

    boost::context::stack_context allocate()
    {
        boost::context::stack_context stack = inner.allocate();
        owner->stackBottom_ = static_cast<char*>(stack.sp) - stack.size;
        owner->stackSize_ = stack.size;
        return stack;
    }
    void deallocate(boost::context::stack_context& stack) noexcept { inner.deallocate(stack); }
};

Fiber* currentFiber()
{
    return threadState().current;
}

void setCurrentFiber(Fiber* fiber)
{
    threadState().current = fiber;
}

Fiber* homeFiber()
{
    return threadState().home;
}

void setHomeFiber(Fiber* fiber)
{
    threadState().home = fiber;
}

Fiber::Fiber()
{
#if defined(QALDER_TSAN)
    tsanFiber_ = __tsan_get_current_fiber();
#endif
}

Fiber::Fiber(std::function<void()> entry) : entry_(std::move(entry))
{
#if defined(QALDER_TSAN)
    tsanFiber_ = __tsan_create_fiber(0);
    ownsTsanFiber_ = true;
    // Boost runs the first instructions of the new stack while constructing it: let them count
    // for the new fiber, not for its creator.
    void* creator = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(tsanFiber_, 0);
#endif
    try {
        context_ = boost::context::fiber(std::allocator_arg,
                                         FiberStack{boost::context::protected_fixedsize_stack(StackSize), this},
                                         [this](boost::context::fiber&& caller) { return run(std::move(caller)); });
    } catch (...) {
#if defined(QALDER_TSAN)
        __tsan_switch_to_fiber(creator, 0);
        __tsan_destroy_fiber(tsanFiber_);
        ownsTsanFiber_ = false;
#endif
        throw;
    }
#if defined(QALDER_TSAN)
    __tsan_switch_to_fiber(creator, 0);
#endif
}

Fiber::~Fiber()
{
#if defined(QALDER_ASAN)
    // The stack is unmapped by now, but frames that never returned left poisoned shadow behind;
    // a later mapping at the same address must start clean.
    if (entry_ && stackBottom_ != nullptr)
        __asan_unpoison_memory_region(stackBottom_, stackSize_);
#endif
#if defined(QALDER_TSAN)
    if (ownsTsanFiber_)
        __tsan_destroy_fiber(tsanFiber_);
#endif
}

void Fiber::switchTo(Fiber* to, AfterSwitch after, void* context)
{
    Fiber* from = this;
#if defined(QALDER_ASAN)
    __sanitizer_start_switch_fiber(&fakeStack_, to->stackBottom_, to->stackSize_);
#endif
#if defined(QALDER_TSAN)
    __tsan_switch_to_fiber(to->tsanFiber_, 0);
#endif
    // The lambda runs on `to`'s stack once `from` is suspended: only then may `from` be stored
    // where another thread can resume it.
    std::move(to->context_).resume_with([from, to, after, context](boost::context::fiber&& suspended) {
        from->context_ = std::move(suspended);
        to->arrive(from);
        if (after)
            after(from, context);
        return boost::context::fiber();
    });
    // Running again, perhaps on another thread. A pool fiber that ended comes back here, to
    // a thread fiber, without the lambda: finish that switch now.
    if (entry_)
        return;
    Fiber* ended = std::exchange(threadState().ended, nullptr);
    if (ended == nullptr)
        return;
#if defined(QALDER_ASAN)
    __sanitizer_finish_switch_fiber(fakeStack_, nullptr, nullptr);
#endif
#if defined(QALDER_TSAN)
    // Announced here, not before the ended fiber left: its last frames unwound after its entry
    // returned and belong to it. Not from a callee either: TSan charges each function exit to
    // the fiber current at that moment, and this frame's exit must be charged to us.
    __tsan_switch_to_fiber(tsanFiber_, 0);
#endif
    setCurrentFiber(this);
    delete ended;
}

void Fiber::arrive([[maybe_unused]] Fiber* from)
{
#if defined(QALDER_ASAN)
    // Also tells us the bounds of the stack we came from, which a thread fiber does not know.
    __sanitizer_finish_switch_fiber(fakeStack_, &from->stackBottom_, &from->stackSize_);
#endif
    setCurrentFiber(this);
}

boost::context::fiber Fiber::run(boost::context::fiber&& /*caller*/)
{
    // The switch that started us has already stored the caller's context (switchTo).
    entry_();
    FiberThreadState& state = threadState();
    Fiber* home = state.home;
    state.ended = this;
    state.current = home;
#if defined(QALDER_ASAN)
    // Null: this fiber's fake stack goes away with it.
    __sanitizer_start_switch_fiber(nullptr, home->stackBottom_, home->stackSize_);
#endif
    return std::move(home->context_);
}

} // namespace qalder
