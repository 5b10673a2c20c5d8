#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace qalder {

/// The connect requests that hold a host's slots without having answered its connect (their
/// source may be forged), kept so that choosing the one that gives way walks none of them: per
/// address its requests in the order they came, and the addresses by how many they have.
class UnansweredRequests
{
public:
    using Clock = std::chrono::steady_clock;

    struct Request
    {
        uint32_t host = 0;
        uint16_t port = 0;
        uint32_t connectId = 0;
        Clock::time_point since{};
    };

    /// For slot numbers below `slots`.
    explicit UnansweredRequests(size_t slots = 0);

    /// A request that took the slot, newer than all those held (the slot is free in here).
    void add(uint32_t slot, const Request& request);
    /// Lets the slot go; nothing when it holds no request.
    void remove(uint32_t slot);
    /// The request in the slot, or null.
    const Request* find(uint32_t slot) const;
    size_t size() const { return size_; }
    size_t countOf(uint32_t host) const;
    /// The slot of the request sent as this one, if one holds it.
    std::optional<uint32_t> slotOf(uint32_t host, uint16_t port, uint32_t connectId) const;
    /// The slot of the oldest request of all, of the address, or of the address with the most
    /// (`crowd` is how many it has; 0 when none).
    std::optional<uint32_t> oldest() const;
    std::optional<uint32_t> oldestOf(uint32_t host) const;
    std::optional<uint32_t> oldestOfMostCrowded(size_t& crowd) const;

private:
    static constexpr uint32_t NoSlot = UINT32_MAX;

    /// Links of a slot in the list of all requests and in its address's.
    struct Entry
    {
        Request request;
        bool held = false;
        uint32_t previous = NoSlot;
        uint32_t next = NoSlot;
        uint32_t previousOfAddress = NoSlot;
        uint32_t nextOfAddress = NoSlot;
    };
    struct Address
    {
        uint32_t count = 0;
        uint32_t first = NoSlot;
        uint32_t last = NoSlot;
    };
    /// The most first, then the one whose oldest request is oldest.
    using Crowd = std::tuple<uint32_t, Clock::time_point, uint32_t>;
    struct MostFirst
    {
        bool operator()(const Crowd& a, const Crowd& b) const;
    };

    Crowd crowdOf(uint32_t host, const Address& address) const;

    std::vector<Entry> entries_;
    uint32_t first_ = NoSlot;
    uint32_t last_ = NoSlot;
    size_t size_ = 0;
    std::unordered_map<uint32_t, Address> addresses_;
    std::set<Crowd, MostFirst> crowds_;
};

} // namespace qalder
