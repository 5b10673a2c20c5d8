#pragma once

#include "core/Log.h"
#include "core/String.h"

/// Counts the registrations of one add-on that the script library rejects and logs each one.
/// A single rejected registration makes every later script build fail, so the add-ons'
/// registration functions return the count and the tests require 0.
class RegistrationCheck
{
public:
    explicit RegistrationCheck(const char* addon) : addon_(addon) {}

    /// Takes the result of one registration call; negative results are failures.
    void operator()(int result, const char* declaration)
    {
        if (result >= 0)
            return;
        ++failures_;
        String code;
        code.fromInt(result);
        Logger::error(String(addon_, ": registration rejected (", code, "): ", declaration));
    }

    int failures() const { return failures_; }

private:
    const char* addon_;
    int failures_ = 0;
};
