#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qalder::test {

LogCapture::LogCapture()
{
    testing::internal::CaptureStdout();
}

LogCapture::~LogCapture()
{
    // Ends a capture that a failed assertion left open, so that the next one may start.
    text();
}

const std::string& LogCapture::text()
{
    if (!done_) {
        text_ = testing::internal::GetCapturedStdout();
        done_ = true;
        // gtest prints a failure where it happens, so a failure during the capture would
        // otherwise be lost with the log.
        if (testing::Test::HasFailure())
            std::fputs(text_.c_str(), stdout);
    }
    return text_;
}

bool LogCapture::hasLine(const std::string& line)
{
    const std::string& all = text();
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        if (end - start == line.size() && all.compare(start, end - start, line) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::string warningLine(const std::string& text)
{
    return "WARNING - " + text + "\n";
}

} // namespace qalder::test
