#include "network/transport/ConnectRequest.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace qalder {
namespace {

/// An ENet datagram: the peer ID word (with its flags), a sent time when flagged, then a connect
/// command with the ID 0x01020304 (as it lies in the datagram), whose command byte may differ.
std::vector<uint8_t> datagram(uint16_t peerWord, uint8_t command = ENET_PROTOCOL_COMMAND_CONNECT)
{
    std::vector<uint8_t> bytes{static_cast<uint8_t>(peerWord >> 8), static_cast<uint8_t>(peerWord)};
    if (peerWord & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME)
        bytes.insert(bytes.end(), {0x12, 0x34});
    ENetProtocolConnect connect{};
    connect.header.command = command;
    connect.connectID = 0x01020304;
    const auto* raw = reinterpret_cast<const uint8_t*>(&connect);
    bytes.insert(bytes.end(), raw, raw + sizeof(connect));
    return bytes;
}

TEST(ConnectRequest, FindsTheIdOfRequestsForANewConnectionOnly)
{
    const uint16_t noPeer = ENET_PROTOCOL_MAXIMUM_PEER_ID;
    const uint16_t sentTime = ENET_PROTOCOL_HEADER_FLAG_SENT_TIME;
    const uint16_t compressed = ENET_PROTOCOL_HEADER_FLAG_COMPRESSED;
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool found;
    };
    std::vector<uint8_t> truncated = datagram(noPeer | sentTime);
    truncated.pop_back();
    const Case cases[] = {
        {"a request", datagram(noPeer), true},
        {"a request with a sent time", datagram(noPeer | sentTime), true},
        {"a request in session 2", datagram(noPeer | sentTime | (2 << ENET_PROTOCOL_HEADER_SESSION_SHIFT)), true},
        {"acknowledge flag on the command", datagram(noPeer, ENET_PROTOCOL_COMMAND_CONNECT | 0x80), true},
        {"to a peer", datagram(7 | sentTime), false},
        {"compressed", datagram(noPeer | sentTime | compressed), false},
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
    }
    EXPECT_FALSE(connectRequestId(nullptr, 40).has_value());
}

} // namespace
} // namespace qalder
