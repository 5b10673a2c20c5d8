#include "network/ReceiveBatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

namespace qalder::Network {
namespace {

using namespace std::chrono_literals;

// A source that never runs dry, as a peer layer is while datagrams come faster than they are
// read: the batch still ends, at its packets when the clock stands still and at its time when
// each read takes a millisecond.
TEST(ReceiveBatch, EndsWhileMoreComes)
{
    struct Case
    {
        const char* name;
        std::chrono::microseconds perRead;
        size_t admitted;
    };
    const Case cases[] = {
        {"a clock that stands still", 0us, ReceiveBatch::MaxPackets},
        {"a millisecond a read", 1000us, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::chrono::steady_clock::time_point clock{};
        size_t received = 0;
        size_t admitted = 0;
        const bool drained = ReceiveBatch::run<int>(
            [](int& packet) {
                packet = 1;
                return true;
            },
            [&](int& packet) { admitted += static_cast<size_t>(packet); },
            [&] {
                clock += c.perRead;
                return clock;
            },
            received);
        EXPECT_FALSE(drained);
        EXPECT_EQ(admitted, c.admitted);
        EXPECT_EQ(received, c.admitted);
    }
}

TEST(ReceiveBatch, EndsWhenNothingMoreComes)
{
    int left = 5;
    size_t received = 0;
    const bool drained = ReceiveBatch::run<int>([&](int&) { return left-- > 0; }, [](int&) {},
                                                [] { return std::chrono::steady_clock::now(); }, received);
    EXPECT_TRUE(drained);
    EXPECT_EQ(received, 5u);
}

} // namespace
} // namespace qalder::Network
