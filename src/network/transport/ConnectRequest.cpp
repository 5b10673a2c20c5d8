/*
 * Checks an ENet datagram field by field, in network byte order, before ENet itself reads it. A
 * datagram counts as a connect request only if it passes every test: its peer ID is ENet's
 * maximum, it is not compressed, it holds one whole connect command, and its channel count lies in
 * ENet's range. Only then is the connect ID returned.
 */
#include "network/transport/ConnectRequest.h"

#include <enet/enet.h>

#include <cstring>

namespace qalder {

std::optional<uint32_t> connectRequestId(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < sizeof(enet_uint16))
        return std::nullopt;
    enet_uint16 peerId = 0;
    std::memcpy(&peerId, data, sizeof(peerId));
    peerId = ENET_NET_TO_HOST_16(peerId);
    // The top bits of the first word carry flags; the session bits are masked away with them so
    // the peer ID compares on its own.
    const uint16_t flags = peerId & ENET_PROTOCOL_HEADER_FLAG_MASK;
    peerId &= static_cast<enet_uint16>(~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
    // The sent time follows the peer ID only when flagged.
    const size_t headerSize = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader)
                                                                            : sizeof(enet_uint16);
    // The size check must pass before data[headerSize] and the connect fields are read.
    if (peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID || (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) ||
        size < headerSize + sizeof(ENetProtocolConnect) ||
        (data[headerSize] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT)
        return std::nullopt;
    // ENet turns away a request for no channels or for more than it can number.
    enet_uint32 channelCount = 0;
    // memcpy through offsetof reads the unaligned field without assuming the buffer's alignment.
    std::memcpy(&channelCount, data + headerSize + offsetof(ENetProtocolConnect, channelCount), sizeof(channelCount));
    channelCount = ENET_NET_TO_HOST_32(channelCount);
    if (channelCount < ENET_PROTOCOL_MINIMUM_CHANNEL_COUNT || channelCount > ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT)
        return std::nullopt;
    uint32_t connectId = 0;
    std::memcpy(&connectId, data + headerSize + offsetof(ENetProtocolConnect, connectID), sizeof(connectId));
    // Returned in the datagram's byte order, unlike the channel count, so it matches the connect
    // ID as ENet keeps it.
    return connectId;
}

} // namespace qalder
