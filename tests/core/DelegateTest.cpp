/*
 * Checks that Delegate's two-argument call packs both arguments into an array for the callee,
 * returns the callee's result unchanged and passes copies, so the callee's writes never reach the
 * caller's Argument objects.
 */
#include "core/Delegate.h"

#include "tests/support/CallbackDelegate.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qalder;

using qalder::test::CallbackDelegate;

namespace {

TEST(Delegate, TwoArgumentCallPassesCopiesAndTheResult)
{
    // Both results are run to show that call returns what the callee returns.
    for (bool result : {true, false}) {
        SCOPED_TRACE(result);
        std::vector<int32_t> received;
        uint32_t receivedCount = 0;
        SharedPtr<Delegate> delegate = CallbackDelegate::make("pair", [&](Argument* arguments, uint32_t count) {
            receivedCount = count;
            for (uint32_t i = 0; i < count; ++i)
                received.push_back(arguments[i].intVal);
            // The callee may scribble on its array: the caller's arguments stay as they were.
            arguments[0].intVal = -1;
            return result;
        });
        const Argument first(int32_t(7));
        const Argument second(int32_t(9));

        EXPECT_EQ(delegate->call(first, second), result);
        EXPECT_EQ(receivedCount, 2u);
        EXPECT_EQ(received, (std::vector<int32_t>{7, 9}));
        // Still 7 although the callee set its copy to -1.
        EXPECT_EQ(first.intVal, 7);
    }
}

} // namespace
