#include "core/TaskQueue.h"

void TaskQueue::runAll()
{
    Task task;
    while (pop(task))
        task();
}
