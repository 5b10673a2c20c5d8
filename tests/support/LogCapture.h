#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qalder::test {

/// Collects what the engine logs while it lives: the console sink prints every line to
/// standard output ("ERROR - text", "WARNING - text"), which gtest captures per process.
class LogCapture
{
public:
    LogCapture() { testing::internal::CaptureStdout(); }
    ~LogCapture()
    {
        if (!finished_)
            testing::internal::GetCapturedStdout();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Stops capturing and returns the lines logged so far.
    std::string finish()
    {
        finished_ = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool finished_ = false;
};

} // namespace qalder::test
