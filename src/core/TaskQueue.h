#pragma once

#include "core/LockFreeQueue.h"

#include <functional>

namespace qalder {

/// Lock-free FIFO of tasks posted by any thread and run by its owner at fixed points.
class TaskQueue : public LockFreeQueue<std::function<void()>>
{
public:
    using Task = std::function<void()>;

    /// Owner only: runs every task in order until the queue is empty, tasks pushed meanwhile
    /// included. An empty task throws std::bad_function_call; the tasks after it stay queued.
    void runAll();
};

} // namespace qalder
