#pragma once

#include "core/RefBase.h"

#include <cstdint>
#include <functional>

struct SDL_Thread;

namespace qalder {

class String;

/// An SDL thread that runs an entry function, then an exit function. A fatal error escaping
/// either is shown in an error box and ends the thread with result -1. The destructor detaches
/// a thread still held; its owner joins it to wait for it.
class Thread : public qRefBase
{
public:
    using Entry = std::function<int()>;
    using Exit = std::function<void()>;

    Thread() = default;
    ~Thread() override;

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// Starts a thread named `name` (detaching one still held); false when it cannot be made.
    bool start(Entry entry, const String& name, Exit exit = nullptr);
    /// Waits for the thread to end and returns its result; -1 when none is held.
    int join();
    bool isStarted() const { return handle_ != nullptr; }

private:
    static int entry(void* startRecord);

    SDL_Thread* handle_ = nullptr;
};

// Thread-bound values for code that runs in jobs. A job that waited on a task group may go on
// on another thread: read these again after every wait, never keep them from before. They are
// never inlined, so the compiler cannot reuse a value or address computed before the wait.

/// SDL's id of the calling thread (the id the main-thread dispatcher compares with).
uint64_t currentThreadId();

} // namespace qalder
