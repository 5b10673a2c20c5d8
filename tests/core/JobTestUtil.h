#pragma once

#include "core/TaskGroup.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>

namespace qalder {

// A job that runs a lambda; the lambda is freed with it, also when it throws.
inline Job* lambdaJob(std::function<void()> body)
{
    auto* function = new std::function<void()>(std::move(body));
    return Job::create(
        [](void* data, uint64_t, void**, TaskGroup*) {
            std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(data));
            (*owned)();
        },
        function);
}

// Links jobs into one chain in the given order.
inline Job* chainOf(std::initializer_list<Job*> jobs)
{
    Job* first = nullptr;
    Job* last = nullptr;
    for (Job* job : jobs) {
        if (last)
            last->setNext(job);
        else
            first = job;
        last = job;
    }
    return first;
}

// Busy-waits for a condition set by another thread without assuming anything about timing.
template <class Predicate> void spinUntil(Predicate predicate)
{
    while (!predicate())
        std::this_thread::yield();
}

} // namespace qalder
