#pragma once

#include <chrono>
#include <cstddef>

namespace qalder::Network {

/// What a network peer's receive thread takes in before it offers the game what came: a batch
/// bounded in packets and in time, so that the game gets to handle packets every few
/// milliseconds however fast they come.
struct ReceiveBatch
{
    static constexpr size_t MaxPackets = 2048;
    static constexpr std::chrono::milliseconds MaxTime{2};

    /// Hands what `receive(packet)` gives to `admit(packet)` until it gives nothing (true) or
    /// the batch is full (false); `received` counts what was admitted. `now()` is the clock.
    template <typename Packet, typename Receive, typename Admit, typename Now>
    static bool run(Receive&& receive, Admit&& admit, Now&& now, size_t& received)
    {
        const auto end = now() + MaxTime;
        Packet packet;
        while (received < MaxPackets && (received == 0 || now() < end)) {
            if (!receive(packet))
                return true;
            ++received;
            admit(packet);
        }
        return false;
    }
};

} // namespace qalder::Network
