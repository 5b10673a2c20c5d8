#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace qalder {

/// What each IPv4 address may do only now and then (try a password): a burst, then one more
/// per interval. At most MaxAddresses are remembered: past that, those that earned everything
/// back are forgotten, then the one nearest to it, so the table stays small whoever knocks.
class AddressBudget
{
public:
    static constexpr size_t MaxAddresses = 4096;

    AddressBudget(uint32_t burst, uint64_t intervalMs);

    /// Whether the address may spend one now (`nowMs` from a steady clock).
    bool has(uint32_t address, uint64_t nowMs) const;
    /// Spends one for the address, whether or not it had one.
    void spend(uint32_t address, uint64_t nowMs);
    /// Gives back one spent, as when what it paid for went well.
    void refund(uint32_t address, uint64_t nowMs);
    /// The addresses remembered.
    size_t size() const { return spentUntil_.size(); }

private:
    uint64_t burstMs_;
    uint64_t intervalMs_;
    /// Per address, when everything it spent is earned back.
    std::unordered_map<uint32_t, uint64_t> spentUntil_;
};

} // namespace qalder
