#pragma once

#include <condition_variable>
#include <mutex>

namespace qalder {

/// A standard condition variable with the mutex it waits with, which it owns when it made it.
class Condition
{
public:
    /// Over a mutex of its own.
    Condition();
    /// Over the given mutex, which must outlive it.
    explicit Condition(std::mutex* mutex);
    ~Condition();

    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    std::mutex& mutex() { return *mutex_; }
    /// The lock must hold this condition's mutex.
    void wait(std::unique_lock<std::mutex>& lock) { condition_.wait(lock); }
    template <class Predicate> void wait(std::unique_lock<std::mutex>& lock, Predicate predicate)
    {
        condition_.wait(lock, predicate);
    }
    void notifyOne() { condition_.notify_one(); }
    void notifyAll() { condition_.notify_all(); }

private:
    bool ownsMutex_ = false;
    std::condition_variable condition_;
    std::mutex* mutex_ = nullptr;
};

} // namespace qalder
