#pragma once

#include <atomic>

namespace qalder {

/// Keeps a function that a higher layer installs at start-up, for the lower layer that declares
/// the hook; empty until then. Installed on the starting thread and read from any thread.
template <class Function> class StartupHook
{
public:
    void install(Function function) { function_.store(function, std::memory_order_release); }
    Function get() const { return function_.load(std::memory_order_acquire); }

private:
    std::atomic<Function> function_{nullptr};
};

} // namespace qalder
