/*
 * Checks that connectRequestId picks out exactly the datagrams a stock ENet host would treat as a
 * request for a new connection, and returns their connect ID. Each case builds a datagram by hand
 * and asks connectRequestId. It then sends the same bytes over loopback to a fresh ENet host and
 * checks whether any of that host's peer slots left the disconnected state, so the two answers
 * must agree.
 */
#include "network/transport/ConnectRequest.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qalder {
namespace {

/// An ENet datagram: the peer ID word (with its flags), a sent time when flagged, then a connect
/// command for `channels` channels with the ID 0x01020304 (as it lies in the datagram), whose
/// command byte may differ.
std::vector<uint8_t> datagram(uint16_t peerWord, uint8_t command = ENET_PROTOCOL_COMMAND_CONNECT,
                              uint32_t channels = 32)
{
    std::vector<uint8_t> bytes{static_cast<uint8_t>(peerWord >> 8), static_cast<uint8_t>(peerWord)};
    if (peerWord & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME)
        bytes.insert(bytes.end(), {0x12, 0x34});
    ENetProtocolConnect connect{};
    connect.header.command = command;
    connect.header.channelID = 0xFF;
    connect.header.reliableSequenceNumber = htons(1);
    connect.outgoingPeerID = htons(0);
    connect.incomingSessionID = 0xFF;
    connect.outgoingSessionID = 0xFF;
    connect.mtu = htonl(1400);
    connect.windowSize = htonl(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
    connect.channelCount = htonl(channels);
    // Set without htonl, unlike the other fields, so the datagram carries this value in the
    // machine's own byte layout and the expected ID is the same number.
    connect.connectID = 0x01020304;
    // The struct's bytes are appended as they lie in memory, so every field set above must already
    // be in network order.
    const auto* raw = reinterpret_cast<const uint8_t*>(&connect);
    bytes.insert(bytes.end(), raw, raw + sizeof(connect));
    return bytes;
}

/// Whether a bare ENet host takes the datagram as a request for a new connection: one of its
/// slots is in use once it has read it.
bool enetTakes(const std::vector<uint8_t>& bytes)
{
    EXPECT_EQ(enet_initialize(), 0);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    // Four peer slots, 32 channels, no bandwidth limits; the port is left at zero, and the bound
    // port is read back from host->address below.
    ENetHost* host = enet_host_create(&address, 4, 32, 0, 0);
    EXPECT_NE(host, nullptr);
    if (host == nullptr)
        return false;
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // ENet keeps ports in host order, so the port is converted for the raw socket address.
    to.sin_port = htons(host->address.port);
    ::sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    ::close(sender);
    // Loopback delivers at once; a few rounds make sure the host has read it.
    ENetEvent event;
    for (int i = 0; i < 5; ++i)
        enet_host_service(host, &event, 2);
    bool taken = false;
    for (size_t i = 0; i < host->peerCount; ++i)
        taken |= host->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
    enet_host_destroy(host);
    return taken;
}

TEST(ConnectRequest, FindsTheIdOfTheRequestsForANewConnectionThatENetTakes)
{
    // These requests carry the highest peer ID in place of a peer; the case sent to peer 3 shows
    // that any other ID is refused.
    const uint16_t noPeer = ENET_PROTOCOL_MAXIMUM_PEER_ID;
    const uint16_t sentTime = ENET_PROTOCOL_HEADER_FLAG_SENT_TIME;
    const uint16_t compressed = ENET_PROTOCOL_HEADER_FLAG_COMPRESSED;
    const uint8_t connect = static_cast<uint8_t>(static_cast<int>(ENET_PROTOCOL_COMMAND_CONNECT) |
                                                 static_cast<int>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool found;
    };
    // Dropping the last byte cuts the connect command short by one, which must be refused.
    std::vector<uint8_t> truncated = datagram(noPeer | sentTime, connect);
    truncated.pop_back();
    std::vector<uint8_t> followed = datagram(noPeer | sentTime, connect);
    // A ping header appended after a complete connect command does not stop the datagram from
    // counting as a request.
    followed.insert(followed.end(), {ENET_PROTOCOL_COMMAND_PING, 0xFF, 0, 2});
    const Case cases[] = {
        {"a request", datagram(noPeer, ENET_PROTOCOL_COMMAND_CONNECT), true},
        {"a request with a sent time", datagram(noPeer | sentTime, connect), true},
        {"a request in session 2", datagram(noPeer | sentTime | (2 << ENET_PROTOCOL_HEADER_SESSION_SHIFT), connect),
         true},
        {"acknowledge flag without a sent time", datagram(noPeer, connect), true},
        {"another command after it", followed, true},
        {"one channel", datagram(noPeer | sentTime, connect, 1), true},
        {"the most channels", datagram(noPeer | sentTime, connect, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT), true},
        {"no channels", datagram(noPeer | sentTime, connect, 0), false},
        {"one channel too many", datagram(noPeer | sentTime, connect, ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT + 1), false},
        {"all the channels a count holds", datagram(noPeer | sentTime, connect, 0xFFFFFFFF), false},
        {"to a peer", datagram(3 | sentTime, connect), false},
        {"compressed", datagram(noPeer | sentTime | compressed, connect), false},
        {"another command", datagram(noPeer | sentTime, ENET_PROTOCOL_COMMAND_PING), false},
        {"one byte short", truncated, false},
        {"one byte", {0x0F}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<uint32_t> id = connectRequestId(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(id.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(*id, 0x01020304u);
        }
        // What it counts is what ENet gives a slot.
        EXPECT_EQ(enetTakes(c.bytes), c.found);
    }
    // A null buffer yields no ID even when a nonzero length is given.
    EXPECT_FALSE(connectRequestId(nullptr, 40).has_value());
}

} // namespace
} // namespace qalder
