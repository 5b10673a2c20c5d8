#pragma once

#include <string>

namespace qalder::test {

/// Collects what the engine logs while it lives: the console sink prints every line to
/// standard output ("ERROR - text", "WARNING - text", info lines bare), which gtest captures
/// per process. One capture at a time.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Ends the capture on the first call and returns the text logged until then.
    const std::string& text();
    /// Whether one whole line of the text is `line`; ends the capture.
    bool hasLine(const std::string& line);

private:
    bool done_ = false;
    std::string text_;
};

/// The console line of one warning.
std::string warningLine(const std::string& text);

} // namespace qalder::test
