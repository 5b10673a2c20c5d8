/*
 * Keeps each remote system's waiting packets in a deque under its GUID, with a queue of GUIDs
 * deciding whose turn it is. push appends a packet and, on a report that a connection ended, moves
 * the system's counted memory into a departed backlog and records a numbered departure. take
 * serves the front system while its credit is positive, and each passed turn adds TurnObjects to
 * its credit; charge then subtracts what the script built. Whenever messages are removed,
 * dropMessages keeps the counters count_, totalMemory_, departedMemory_ and each system's memory
 * in step.
 */
#include "network/WaitingPackets.h"

#include <algorithm>

namespace qalder::Network {

namespace {

// An empty packet never counts as the end of a connection.
bool endsConnection(const NetPacket& packet)
{
    return !packet.data.empty() &&
           (packet.data[0] == NET_DISCONNECTION_NOTIFICATION || packet.data[0] == NET_CONNECTION_LOST);
}

} // namespace

size_t WaitingPackets::memoryOf(const NetPacket& packet) const
{
    // Peer-layer reports (ids below NET_FIRST_USER_ID) and empty packets count 0, so they never
    // weigh on a limit and dropMessages never removes them.
    return !packet.data.empty() && packet.data[0] >= NET_FIRST_USER_ID ? packet.data.size() + messageOverhead_ : 0;
}

void WaitingPackets::push(NetPacket&& packet)
{
    auto [found, added] = systems_.try_emplace(packet.guid);
    // A new system joins the back of the turns, behind every system already waiting.
    if (added)
        turns_.push_back(packet.guid);
    SystemPackets& system = found->second;
    const size_t memory = memoryOf(packet);
    system.memory += memory;
    totalMemory_ += memory;
    const bool ends = endsConnection(packet);
    system.packets.push_back(std::move(packet));
    ++count_;
    if (!ends)
        return;
    // A system has one connection at a time: all it has waiting is of connections that ended.
    // A backlog is as old as the departure that started it.
    if (system.departedMemory == 0 && system.memory != 0) {
        system.departedSince = ++departureCount_;
        departures_.push_back({found->first, system.departedSince});
    }
    // The report itself is inside the departed part, so later messages of a new connection come
    // after it.
    system.departed = system.packets.size();
    system.departedMemory += system.memory;
    departedMemory_ += system.memory;
    system.memory = 0;
    // Departures whose backlog has been handled meanwhile are forgotten now and then, so that
    // systems that come and go leave no trace.
    if (departures_.size() > 2 * systems_.size() + 16)
        std::erase_if(departures_, [this](const Departure& departure) { return !holdsBacklogOf(departure); });
}

bool WaitingPackets::holdsBacklogOf(const Departure& departure) const
{
    const auto found = systems_.find(departure.guid);
    return found != systems_.end() && found->second.departedMemory != 0 &&
           found->second.departedSince == departure.number;
}

bool WaitingPackets::take(NetPacket& packet)
{
    while (count_ > 0) {
        const uint64_t guid = turns_.front();
        auto found = systems_.find(guid);
        SystemPackets& system = found->second;
        if (system.credit > 0 && !system.packets.empty()) {
            // The turn goes on while the system has something to spend.
            packet = std::move(system.packets.front());
            system.packets.pop_front();
            const size_t memory = memoryOf(packet);
            if (system.departed > 0) {
                --system.departed;
                system.departedMemory -= memory;
                departedMemory_ -= memory;
            } else {
                system.memory -= memory;
            }
            totalMemory_ -= memory;
            --count_;
            return true;
        }
        turns_.pop_front();
        // A system without debt that has nothing waiting keeps no credit for later.
        if (system.packets.empty() && system.credit > 0) {
            systems_.erase(found);
            continue;
        }
        system.credit += TurnObjects;
        turns_.push_back(guid);
    }
    return false;
}

void WaitingPackets::charge(uint64_t guid, uint32_t objects)
{
    auto found = systems_.find(guid);
    // A system already erased by take is not charged.
    if (found != systems_.end())
        found->second.credit -= objects;
}

template <typename Pick> size_t WaitingPackets::dropMessages(SystemPackets& system, size_t end, Pick pick)
{
    std::deque<NetPacket> kept;
    size_t departedKept = 0;
    size_t dropped = 0;
    for (size_t i = 0; i < system.packets.size(); ++i) {
        NetPacket& packet = system.packets[i];
        const size_t memory = memoryOf(packet);
        // Indices are compared with the old departed count, so each removal is taken from the
        // right bucket.
        if (i < end && memory != 0 && pick(packet)) {
            (i < system.departed ? system.departedMemory : system.memory) -= memory;
            if (i < system.departed)
                departedMemory_ -= memory;
            totalMemory_ -= memory;
            --count_;
            ++dropped;
            continue;
        }
        departedKept += i < system.departed ? 1 : 0;
        kept.push_back(std::move(packet));
    }
    // Order is kept; departed is recounted from what stayed before the old boundary.
    system.packets.swap(kept);
    system.departed = departedKept;
    return dropped;
}

void WaitingPackets::dropConnection(uint64_t guid, uint32_t connection)
{
    auto found = systems_.find(guid);
    if (found == systems_.end())
        return;
    SystemPackets& system = found->second;
    dropMessages(system, system.packets.size(),
                 [connection](const NetPacket& packet) { return connection == 0 || packet.connection == connection; });
}

void WaitingPackets::cutOff(NetPacket&& report)
{
    // Messages go before the report is pushed, so the report itself is never among them.
    dropConnection(report.guid, report.connection);
    const auto found = systems_.find(report.guid);
    // Its debt would let the systems behind it have their turns first, a newcomer's report
    // among them.
    if (found != systems_.end())
        found->second.credit = std::max(found->second.credit, TurnObjects);
    push(std::move(report));
}

std::optional<WaitingPackets::Shed> WaitingPackets::shedDeparted()
{
    while ((totalMemory_ > totalLimit_ || departedMemory_ > departedLimit_) && !departures_.empty()) {
        const Departure departure = departures_.front();
        departures_.pop_front();
        // A departure whose backlog was handled or replaced by a later one no longer matches and
        // is only discarded.
        if (!holdsBacklogOf(departure))
            continue;
        SystemPackets& system = systems_.find(departure.guid)->second;
        Shed shed;
        shed.guid = departure.guid;
        shed.pastDepartedLimit = departedMemory_ > departedLimit_;
        shed.limit = shed.pastDepartedLimit ? departedLimit_ : totalLimit_;
        // The backlog's memory is not 0, so the list cannot be empty here.
        shed.address = system.packets.front().address;
        shed.memory = system.departedMemory;
        // The reports stay: the script still hears that the connection ended.
        shed.messages = dropMessages(system, system.departed, [](const NetPacket&) { return true; });
        return shed;
    }
    return std::nullopt;
}

size_t WaitingPackets::memory(uint64_t guid) const
{
    auto found = systems_.find(guid);
    // Departed backlogs are not counted here.
    return found == systems_.end() ? 0 : found->second.memory;
}

void WaitingPackets::clear()
{
    // departureCount_ keeps growing across a clear, so a later departure never reuses an old
    // number.
    systems_.clear();
    turns_.clear();
    departures_.clear();
    count_ = 0;
    totalMemory_ = 0;
    departedMemory_ = 0;
}

} // namespace qalder::Network
