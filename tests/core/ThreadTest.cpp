/*
 * Checks that Thread runs an entry function on another thread and then an exit function, and that
 * join hands back the entry's result. An error reported in either function is printed to stderr
 * and makes join return -1. A Thread that was never started also joins with -1.
 */
#include "core/Thread.h"
#include "core/Error.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace qalder;

namespace {

TEST(Thread, RunsEntryThenExitAndReportsFatalErrors)
{
    struct Case
    {
        const char* name;
        bool entryFails;
        bool exitFails;
        int result;
        const char* report;
    };
    const Case cases[] = {
        {"clean", false, false, 7, nullptr},
        {"fatal entry", true, false, -1, "Error occurred in thread: entry failed"},
        {"fatal exit", false, true, -1, "Error occurred at thread exit: exit failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> exited{false};
        uint64_t entryThread = 0;
        Thread thread;
        // Capture starts before start() so that anything the new thread writes to stderr is
        // caught.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(thread.start(
            [&] {
                entryThread = currentThreadId();
                if (c.entryFails)
                    reportError(1, "entry failed");
                // The entry returns 7 even in a failing case; the table expects -1 there, so the
                // reported error decides join's result.
                return 7;
            },
            "Test Thread",
            [&] {
                exited = true;
                if (c.exitFails)
                    reportError(1, "exit failed");
            }));
        EXPECT_TRUE(thread.isStarted());
        EXPECT_EQ(thread.join(), c.result);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(exited.load());
        // The entry ran on a thread other than the test's own.
        EXPECT_NE(entryThread, currentThreadId());
        if (c.report)
            EXPECT_NE(errors.find(c.report), std::string::npos) << errors;
        else
            EXPECT_EQ(errors, "");
    }
}

TEST(Thread, JoinWithoutAThreadReturnsMinusOne)
{
    Thread thread;
    EXPECT_FALSE(thread.isStarted());
    EXPECT_EQ(thread.join(), -1);
}

} // namespace
