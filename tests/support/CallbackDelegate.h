#pragma once

#include "core/Delegate.h"
#include "core/SharedPtr.h"

#include <functional>
#include <string>
#include <utility>

namespace qalder::test {

/// A delegate for tests: runs a function and is equal to any CallbackDelegate of the same name.
class CallbackDelegate : public Delegate
{
public:
    using Function = std::function<bool(Argument*, uint32_t)>;

    static SharedPtr<Delegate> make(std::string name, Function function)
    {
        return SharedPtr<Delegate>(new CallbackDelegate(std::move(name), std::move(function)));
    }

    bool call(Argument* arguments, uint32_t count) override { return function_(arguments, count); }
    bool equals(const Delegate& other) const override
    {
        auto* same = dynamic_cast<const CallbackDelegate*>(&other);
        return same != nullptr && same->name_ == name_;
    }

private:
    CallbackDelegate(std::string name, Function function) : name_(std::move(name)), function_(std::move(function)) {}

    std::string name_;
    Function function_;
};

} // namespace qalder::test
