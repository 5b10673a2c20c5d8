#include "network/WaitingPackets.h"

namespace qalder::Network {

size_t WaitingPackets::memoryOf(const NetPacket& packet) const
{
    return !packet.data.empty() && packet.data[0] >= NET_FIRST_USER_ID ? packet.data.size() + messageOverhead_ : 0;
}

void WaitingPackets::push(NetPacket&& packet)
{
    auto [found, added] = systems_.try_emplace(packet.guid);
    if (added)
        turns_.push_back(packet.guid);
    found->second.memory += memoryOf(packet);
    found->second.packets.push_back(std::move(packet));
    ++count_;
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
            system.memory -= memoryOf(packet);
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
    if (found != systems_.end())
        found->second.credit -= objects;
}

size_t WaitingPackets::memory(uint64_t guid) const
{
    auto found = systems_.find(guid);
    return found == systems_.end() ? 0 : found->second.memory;
}

void WaitingPackets::clear()
{
    systems_.clear();
    turns_.clear();
    count_ = 0;
}

} // namespace qalder::Network
