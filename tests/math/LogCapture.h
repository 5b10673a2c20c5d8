#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qalder {

/// Collects what the engine logs while it lives: the console sink prints every line to
/// standard output ("WARNING - text"), which gtest can capture per process.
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

/// The console line of one warning.
inline std::string warningLine(const char* text)
{
    return std::string("WARNING - ") + text + "\n";
}

} // namespace qalder
