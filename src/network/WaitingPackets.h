#pragma once

#include "network/transport/NetPeer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

namespace qalder::Network {

/// The packets of each remote system that wait for the script thread, the memory they take, and
/// whose turn it is. Systems take turns by what their messages cost: each turn gives a system
/// TurnObjects to spend and what it spends beyond is paid back from its next turns, so a system
/// whose messages are heavy delays only itself. Not locked: its owner locks around it.
class WaitingPackets
{
public:
    /// Script objects one turn lets a system build. A message is never split: one that costs
    /// more leaves the system in debt for the turns it takes to pay back.
    static constexpr int64_t TurnObjects = 256;

    /// Each message counts `messageOverhead` beside its bytes; the peer layer's own reports
    /// count nothing.
    explicit WaitingPackets(size_t messageOverhead) : messageOverhead_(messageOverhead) {}

    /// What the packet counts towards its system's memory() while it waits.
    size_t memoryOf(const NetPacket& packet) const;
    /// Puts the packet at the end of its system's list.
    void push(NetPacket&& packet);
    /// Takes the next packet of the system whose turn it is; false when none waits.
    bool take(NetPacket& packet);
    /// Charges the system for the objects that its packet taken last cost.
    void charge(uint64_t guid, uint32_t objects);
    /// The memory counted for the system's waiting packets.
    size_t memory(uint64_t guid) const;
    bool empty() const { return count_ == 0; }
    void clear();

private:
    /// A remote system's waiting packets, their memory, and what it may still spend in its
    /// turn: below zero while it pays back what a message cost beyond its turns.
    struct SystemPackets
    {
        std::deque<NetPacket> packets;
        size_t memory = 0;
        int64_t credit = TurnObjects;
    };

    /// By GUID. A system stays while it has packets waiting or debt to pay, and is then on
    /// the turns once.
    std::map<uint64_t, SystemPackets> systems_;
    /// The GUIDs in the order of their turns; the first is the one whose turn it is.
    std::deque<uint64_t> turns_;
    size_t count_ = 0;
    size_t messageOverhead_;
};

} // namespace qalder::Network
