#include "app/ThreadDispatcher.h"

#include "core/Condition.h"
#include "core/Error.h"
#include "core/String.h"
#include "core/Thread.h"

#include <SDL_events.h>

#include <exception>
#include <memory>
#include <mutex>

namespace qalder {

static_assert(ThreadDispatcher::PostedFunctionEvent == SDL_USEREVENT);

ThreadDispatcher::ThreadDispatcher(bool useSdlUserEvents)
    : owner_(currentThreadId()), useSdlUserEvents_(useSdlUserEvents)
{
}

void ThreadDispatcher::post(const Function& function)
{
    if (useSdlUserEvents_)
        postEvent(function);
    else
        queue_->push(function);
}

void ThreadDispatcher::postEvent(const Function& function)
{
    auto copy = std::make_unique<Function>(function);
    SDL_Event event{};
    event.type = PostedFunctionEvent;
    event.user.data1 = copy.get();
    // 1 means queued; 0 (filtered) or a negative value means nobody will ever run it.
    if (SDL_PushEvent(&event) != 1)
        reportError(1, String("ThreadDispatcher: Couldn't post to the main thread: ", SDL_GetError()));
    copy.release();
}

void ThreadDispatcher::invokeAndWait(const Function& function)
{
    if (currentThreadId() == getOwner()) {
        function();
        return;
    }

    std::mutex mutex;
    Condition condition(&mutex);
    bool done = false;
    std::exception_ptr failure;
    std::unique_lock<std::mutex> lock(mutex);
    // Held from before the post until the wait: the signal cannot come before the wait began.
    post([&]() {
        // Whatever happens on the owner, the caller is released and learns of it.
        try {
            function();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> signal(mutex);
        done = true;
        condition.notifyOne();
    });
    condition.wait(lock, [&done] { return done; });
    lock.unlock();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace qalder
