#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qalder {

/// A datagram the system refused to send to one address (its port 0, no route back, a firewall
/// rule), noted by ENet's socket send as this engine wraps it. ENet itself failed a whole
/// service at such a send, before it read anything, and left every peer after it in that
/// service unsent to; wrapped, the send counts as a datagram lost and the peer layer lets the
/// peer go.
struct RefusedSend
{
    int socket = -1;
    /// Where ENet keeps the address it sent to: inside the peer it sent for.
    const void* addressAt = nullptr;
    /// IPv4 host in network byte order and port in host byte order.
    uint32_t host = 0;
    uint16_t port = 0;
    int error = 0;
};

/// The refused sends this thread made through `socket` since it last asked, oldest first. A
/// thread keeps at most MaxRefusedSends unasked for; past that, the peers they name are left to
/// their time-out.
std::vector<RefusedSend> takeRefusedSends(int socket);
constexpr size_t MaxRefusedSends = 4096;

} // namespace qalder
