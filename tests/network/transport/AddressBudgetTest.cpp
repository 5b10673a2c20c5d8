#include "network/transport/AddressBudget.h"

#include <gtest/gtest.h>

#include <iterator>

namespace qalder {
namespace {

TEST(AddressBudget, GivesEachAddressABurstThenOnePerInterval)
{
    struct Step
    {
        uint64_t atMs;
        uint32_t address;
        bool has;
        const char* action; // "spend", "refund" or ""
    };
    const Step steps[] = {
        {1000, 1, true, "spend"},
        {1000, 1, true, "spend"},
        {1000, 1, true, "spend"},
        {1000, 1, false, ""},
        // Another address has a budget of its own.
        {1000, 2, true, "spend"},
        {1999, 1, false, ""},
        {2000, 1, true, "spend"},
        {2000, 1, false, ""},
        // What went well is given back.
        {2000, 1, false, "refund"},
        {2000, 1, true, "spend"},
        // A long quiet spell earns back a whole burst, never more.
        {60000, 1, true, "spend"},
        {60000, 1, true, "spend"},
        {60000, 1, true, "spend"},
        {60000, 1, false, ""},
        // Spending without a budget puts the next one further off.
        {60000, 1, false, "spend"},
        {61000, 1, false, ""},
        {62000, 1, true, ""},
    };
    AddressBudget budget(3, 1000);
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        EXPECT_EQ(budget.has(step.address, step.atMs), step.has);
        if (std::string(step.action) == "spend")
            budget.spend(step.address, step.atMs);
        else if (std::string(step.action) == "refund")
            budget.refund(step.address, step.atMs);
    }
}

TEST(AddressBudget, RemembersABoundedNumberOfAddresses)
{
    // Addresses that earned everything back go first.
    AddressBudget quick(1, 1000);
    for (uint32_t address = 0; address < AddressBudget::MaxAddresses; ++address)
        quick.spend(address, 0);
    quick.spend(AddressBudget::MaxAddresses, 5000);
    EXPECT_EQ(quick.size(), 1u);
    // Then those nearest to it: here the first ones to spend.
    AddressBudget slow(1, 1000000);
    for (uint32_t address = 1; address <= AddressBudget::MaxAddresses + 10; ++address)
        slow.spend(address, address);
    EXPECT_EQ(slow.size(), AddressBudget::MaxAddresses);
    EXPECT_TRUE(slow.has(10, 5000));
    EXPECT_FALSE(slow.has(11, 5000));
    EXPECT_FALSE(slow.has(AddressBudget::MaxAddresses + 10, 5000));
}

} // namespace
} // namespace qalder
