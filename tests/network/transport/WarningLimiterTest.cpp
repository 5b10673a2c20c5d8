/*
 * Checks WarningLimiter's rate limiting. By these expectations, a default limiter passes a burst
 * of five lines and then one a second, and each line let through after a gap names how many were
 * held back. A shared limiter, built with its own burst, interval and subject, bounds the lines
 * several per-system limiters already passed. A last test checks that warn writes through the log.
 */
#include "network/transport/WarningLimiter.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qalder {
namespace {

TEST(WarningLimiter, LetsABurstThroughThenOneLinePerIntervalWithTheCountHeldBack)
{
    struct Step
    {
        uint64_t atMs;
        bool allowed;
        const char* text;
    };
    // Trace: the refusals at 1004, 1500 and 1999 make three held back, reported at 2000; 2001
    // makes one, reported at 3000. After the new burst at 60000, the refusals at 60000 and 10 make
    // the two reported at 61000.
    const Step steps[] = {
        {1000, true, "a"},
        {1000, true, "a"},
        {1001, true, "a"},
        {1002, true, "a"},
        {1003, true, "a"},
        {1004, false, ""},
        {1500, false, ""},
        {1999, false, ""},
        {2000, true, "a (3 more lines about this system were left out)"},
        {2001, false, ""},
        {3000, true, "a (1 more lines about this system were left out)"},
        // A long quiet spell earns back a whole burst, never more.
        {60000, true, "a"},
        {60000, true, "a"},
        {60000, true, "a"},
        {60000, true, "a"},
        {60000, true, "a"},
        {60000, false, ""},
        // A clock that goes back earns nothing.
        {10, false, ""},
        {61000, true, "a (2 more lines about this system were left out)"},
    };
    WarningLimiter limiter;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        String text("a");
        EXPECT_EQ(limiter.allow(text, steps[i].atMs), steps[i].allowed);
        if (steps[i].allowed) {
            EXPECT_STREQ(text.c_str(), steps[i].text);
        }
    }
}

TEST(WarningLimiter, ASharedLimiterBoundsTheLinesOfManySystemsTogether)
{
    // Burst 3 and interval 1000 ms here; the last argument is the subject named in the held-back
    // suffix.
    WarningLimiter shared(3, 1000, "remote systems");
    std::vector<std::string> allowed;
    // Four systems, each still within its own burst, at one moment; then one more a second on.
    for (int system = 0; system < 4; ++system) {
        WarningLimiter own;
        for (int line = 0; line < 2; ++line) {
            String text("a");
            // && lets the shared limiter see only lines the system's own limiter passed: all eight
            // pass their own burst of five, the shared one passes three and holds five, hence "5
            // more" below.
            if (own.allow(text, 1000) && shared.allow(text, 1000))
                allowed.emplace_back(text.c_str());
        }
    }
    String later("b");
    ASSERT_TRUE(shared.allow(later, 2000));
    EXPECT_STREQ(later.c_str(), "b (5 more lines about remote systems were left out)");
    EXPECT_EQ(allowed, (std::vector<std::string>{"a", "a", "a"}));
}

TEST(WarningLimiter, WarnsThroughTheLog)
{
    test::LogCapture log;
    WarningLimiter limiter;
    limiter.warn(String("NetPeer: something odd"));
    // The log writes the line with a "WARNING - " prefix and a newline.
    EXPECT_NE(log.text().find("WARNING - NetPeer: something odd\n"), std::string::npos) << log.text();
}

} // namespace
} // namespace qalder
