#pragma once

#include "core/TaskQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace qalder {

/// Runs functions on its owner thread, posted or with the caller waiting. The main thread's
/// instance posts through SDL's event queue as user events; every other instance posts into
/// its TaskQueue, which the owner drains at its own fixed points. Embedded in its user.
class ThreadDispatcher
{
public:
    using Function = std::function<void()>;

    /// The SDL user event that carries a posted function: data1 is a heap copy of it.
    static constexpr uint32_t PostedFunctionEvent = 0x8000;

    /// Owned by the constructing thread.
    explicit ThreadDispatcher(bool useSdlUserEvents = false);

    /// SDL's id of the owner thread; a user may hand the dispatcher to another thread.
    uint64_t getOwner() const { return owner_.load(std::memory_order_acquire); }
    void setOwner(uint64_t owner) { owner_.store(owner, std::memory_order_release); }
    bool usesSdlUserEvents() const { return useSdlUserEvents_; }
    /// Drained by the owner with runAll.
    TaskQueue& getQueue() { return *queue_; }

    /// Any thread: queues the function for the owner, never running it here. Fatal when SDL
    /// refuses the event; the function is then dropped and freed.
    void post(const Function& function);
    /// Any thread: posts the function as an SDL user event. Fatal as post.
    void postEvent(const Function& function);
    /// Runs the function on the owner and returns once it has run: directly when called there,
    /// else by posting it and blocking this thread (not just its fiber). What the function
    /// throws is thrown again here.
    void invokeAndWait(const Function& function);

private:
    std::atomic<uint64_t> owner_;
    bool useSdlUserEvents_ = false;
    // On the heap: the queue is cache-line aligned, more than the engine allocator gives the
    // objects that embed a dispatcher.
    std::unique_ptr<TaskQueue> queue_ = std::make_unique<TaskQueue>();
};

/// The main thread's dispatcher; the second of the process-wide objects.
extern ThreadDispatcher mainThreadDispatcher;

} // namespace qalder
