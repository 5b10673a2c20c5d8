/*
 * Drains the queue on its owner's thread, running popped tasks in order.
 */
#include "core/TaskQueue.h"

namespace qalder {

void TaskQueue::runAll()
{
    Task task;
    while (pop(task))
        task();
}

} // namespace qalder
