/*
 * Tracks, for each IPv4 address, the time at which everything it spent is earned back. spend
 * pushes that time one interval further, has compares it with a window of burst intervals, and
 * refund takes one interval back. All three expect the same steady clock in milliseconds.
 */
#include "network/transport/AddressBudget.h"

#include <algorithm>

namespace qalder {

// Burst and interval are raised to at least 1, so burst 3 with interval 1000 gives a 3000 ms
// window.
AddressBudget::AddressBudget(uint32_t burst, uint64_t intervalMs)
    : burstMs_(static_cast<uint64_t>(std::max<uint32_t>(burst, 1)) * std::max<uint64_t>(intervalMs, 1)),
      intervalMs_(std::max<uint64_t>(intervalMs, 1))
{
}

bool AddressBudget::has(uint32_t address, uint64_t nowMs) const
{
    // Three spends at 0 leave 3000, and 3000 + 1000 > 0 + 3000 refuses a fourth until 1000.
    const auto found = spentUntil_.find(address);
    // One more may be spent while what is owed after it still fits in a burst.
    return found == spentUntil_.end() || found->second + intervalMs_ <= nowMs + burstMs_;
}

void AddressBudget::spend(uint32_t address, uint64_t nowMs)
{
    auto found = spentUntil_.find(address);
    if (found != spentUntil_.end()) {
        // Counting from now once the debt is paid keeps idle time from banking more than a burst.
        found->second = std::max(found->second, nowMs) + intervalMs_;
        return;
    }
    if (spentUntil_.size() >= MaxAddresses) {
        // Entries already earned back go first; if none did, the one closest to earned back is
        // evicted.
        std::erase_if(spentUntil_, [nowMs](const auto& entry) { return entry.second <= nowMs; });
        if (spentUntil_.size() >= MaxAddresses)
            spentUntil_.erase(std::min_element(spentUntil_.begin(), spentUntil_.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    spentUntil_.emplace(address, nowMs + intervalMs_);
}

void AddressBudget::refund(uint32_t address, uint64_t nowMs)
{
    auto found = spentUntil_.find(address);
    if (found == spentUntil_.end())
        return;
    if (found->second <= nowMs + intervalMs_)
        spentUntil_.erase(found);
    else
        found->second -= intervalMs_;
}

} // namespace qalder
