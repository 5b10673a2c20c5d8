#include "network/transport/UnansweredRequests.h"

#include <gtest/gtest.h>

#include <optional>

namespace qalder {
namespace {

TEST(UnansweredRequests, KeepsEachAddressInOrderAndTheMostCrowdedFirst)
{
    using Clock = UnansweredRequests::Clock;
    const auto at = [](int ms) { return Clock::time_point(std::chrono::milliseconds(ms)); };
    constexpr uint32_t A = 10, B = 20, C = 30;
    UnansweredRequests requests(16);
    // Slot, address, when.
    const std::tuple<uint32_t, uint32_t, int> added[] = {{3, A, 1}, {5, B, 2}, {1, B, 3},
                                                         {7, C, 4}, {2, A, 5}, {9, B, 6}};
    for (const auto& [slot, host, ms] : added)
        requests.add(slot, {host, static_cast<uint16_t>(1000 + slot), 100 + slot, at(ms)});
    EXPECT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests.countOf(B), 3u);
    EXPECT_EQ(requests.countOf(40), 0u);
    EXPECT_EQ(requests.oldest(), 3u);
    EXPECT_EQ(requests.oldestOf(A), 3u);
    EXPECT_EQ(requests.slotOf(B, 1001, 101), 1u);
    EXPECT_EQ(requests.slotOf(B, 1001, 102), std::nullopt);
    EXPECT_EQ(requests.find(4), nullptr);

    // Which gives way as requests go: the address with the most, then the one that came first.
    struct Step
    {
        uint32_t removed;
        std::optional<uint32_t> next;
        size_t crowd;
    };
    const Step steps[] = {
        {12, 5, 3}, // no request there: nothing changes
        {5, 3, 2},  // A and B have two each; A's oldest came first
        {3, 1, 2},  // B has two, A one
        {1, 7, 1},  // one each; C's came first
        {9, 7, 1},  {7, 2, 1}, {2, std::nullopt, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.removed);
        requests.remove(step.removed);
        size_t crowd = 99;
        EXPECT_EQ(requests.oldestOfMostCrowded(crowd), step.next);
        EXPECT_EQ(crowd, step.crowd);
    }
    EXPECT_EQ(requests.size(), 0u);
    EXPECT_EQ(requests.oldest(), std::nullopt);
    EXPECT_EQ(requests.oldestOf(A), std::nullopt);
    // A slot let go is taken again.
    requests.add(5, {C, 1, 2, at(7)});
    EXPECT_EQ(requests.oldest(), 5u);
    EXPECT_EQ(requests.countOf(C), 1u);
}

} // namespace
} // namespace qalder
