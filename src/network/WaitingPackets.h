#pragma once

#include "network/transport/NetPeer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace qalder::Network {

/// The packets of each remote system that wait for the script thread, the memory they take, and
/// whose turn it is. Systems take turns by what their messages cost: each turn gives a system
/// TurnObjects to spend and what it spends beyond is paid back from its next turns, so a system
/// whose messages are heavy delays only itself. What a connection sent before the report that
/// it ended is its departed backlog: it still waits, but all that waits is bounded together,
/// and past that bound departed backlogs go, the oldest departure first. Not locked: its owner
/// locks around it.
class WaitingPackets
{
public:
    /// Script objects one turn lets a system build. A message is never split: one that costs
    /// more leaves the system in debt for the turns it takes to pay back.
    static constexpr int64_t TurnObjects = 256;

    /// A departed backlog let go of: whose, how many messages and the memory they took, and
    /// the limit that was passed.
    struct Shed
    {
        uint64_t guid = UnassignedNetGuid;
        NetAddress address;
        size_t messages = 0;
        size_t memory = 0;
        /// The departed backlogs' own limit, or else the total's.
        bool pastDepartedLimit = false;
        size_t limit = 0;
    };

    /// Each message counts `messageOverhead` beside its bytes; the peer layer's own reports
    /// count nothing.
    explicit WaitingPackets(size_t messageOverhead) : messageOverhead_(messageOverhead) {}

    /// The memory that everything waiting may take before departed backlogs go.
    void setTotalLimit(size_t memory) { totalLimit_ = memory; }
    /// The memory that departed backlogs together may take before the oldest goes.
    void setDepartedLimit(size_t memory) { departedLimit_ = memory; }
    /// What the packet counts towards its system's memory() while it waits.
    size_t memoryOf(const NetPacket& packet) const;
    /// Puts the packet at the end of its system's list. A report that a connection ended makes
    /// what its system has waiting a departed backlog.
    void push(NetPacket&& packet);
    /// Takes the next packet of the system whose turn it is; false when none waits.
    bool take(NetPacket& packet);
    /// Charges the system for the objects that its packet taken last cost.
    void charge(uint64_t guid, uint32_t objects);
    /// Lets go of the messages of the system's connection (every connection of it for 0); the
    /// peer layer's reports stay.
    void dropConnection(uint64_t guid, uint32_t connection);
    /// Ends the connection of the report (a report that it ended) at once: its messages go,
    /// what its system owes for messages taken before is let off, and the report is taken on
    /// the system's next turn.
    void cutOff(NetPacket&& report);
    /// While everything waiting takes more than the total limit, or departed backlogs more than
    /// theirs, lets go of the oldest departed backlog and says whose it was; nothing when within
    /// the limits or no backlog has departed.
    std::optional<Shed> shedDeparted();
    /// The memory counted for the waiting messages of the system's connection that has not
    /// departed.
    size_t memory(uint64_t guid) const;
    /// The memory counted for everything waiting.
    size_t totalMemory() const { return totalMemory_; }
    bool empty() const { return count_ == 0; }
    void clear();

private:
    /// A remote system's waiting packets, their memory, and what it may still spend in its
    /// turn: below zero while it pays back what a message cost beyond its turns.
    struct SystemPackets
    {
        std::deque<NetPacket> packets;
        /// Of the packets after the departed ones.
        size_t memory = 0;
        /// The first `departed` packets are of connections that have ended.
        size_t departed = 0;
        size_t departedMemory = 0;
        /// The departure from which the departed messages wait.
        uint64_t departedSince = 0;
        int64_t credit = TurnObjects;
    };

    /// Removes the messages that `pick` chooses among the system's first `end` packets; the
    /// number removed.
    template <typename Pick> size_t dropMessages(SystemPackets& system, size_t end, Pick pick);

    /// By GUID. A system stays while it has packets waiting or debt to pay, and is then on
    /// the turns once.
    std::map<uint64_t, SystemPackets> systems_;
    /// The GUIDs in the order of their turns; the first is the one whose turn it is.
    std::deque<uint64_t> turns_;
    /// A connection's end that left a backlog, numbered from 1 on.
    struct Departure
    {
        uint64_t guid = UnassignedNetGuid;
        uint64_t number = 0;
    };
    /// Whether the system still has the backlog that the departure left.
    bool holdsBacklogOf(const Departure& departure) const;

    /// Oldest first: whose backlog goes first.
    std::deque<Departure> departures_;
    uint64_t departureCount_ = 0;
    size_t count_ = 0;
    size_t totalMemory_ = 0;
    size_t totalLimit_ = SIZE_MAX;
    /// Of the departed backlogs of every system.
    size_t departedMemory_ = 0;
    size_t departedLimit_ = SIZE_MAX;
    size_t messageOverhead_;
};

} // namespace qalder::Network
