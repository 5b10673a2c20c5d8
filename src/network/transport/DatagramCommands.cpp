/*
 * Walks the commands of an ENet datagram addressed to an existing peer without handing it to ENet.
 * read checks the header and leaves a cursor just past it. Each next then decodes one command
 * header and skips its fixed part and any data it carries. The walk stops at the first command
 * that is unknown or does not fit whole.
 */
#include "network/transport/DatagramCommands.h"

#include <enet/enet.h>

#include <cstring>

namespace qalder {

namespace {

/// Where a command that carries data keeps its length, or 0 for one that carries none.
size_t dataLengthOffset(uint8_t number)
{
    // Offset 0 can stand for "no data" because the command header itself lies there, never a data
    // length.
    switch (number) {
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: return offsetof(ENetProtocolSendReliable, dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: return offsetof(ENetProtocolSendUnreliable, dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: return offsetof(ENetProtocolSendUnsequenced, dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: return offsetof(ENetProtocolSendFragment, dataLength);
    default: return 0;
    }
}

// Copies the word instead of casting the pointer, so an unaligned position is fine, then converts
// from network order.
uint16_t readWord(const uint8_t* at)
{
    enet_uint16 word = 0;
    std::memcpy(&word, at, sizeof(word));
    return ENET_NET_TO_HOST_16(word);
}

} // namespace

DatagramCommands::DatagramCommands(const uint8_t* data, size_t size, size_t at, uint16_t peerId)
    : data_(data), size_(size), at_(at), peerId_(peerId)
{
}

std::optional<DatagramCommands> DatagramCommands::read(const uint8_t* data, size_t size)
{
    // At least the peer ID word must be there before it is read.
    if (data == nullptr || size < sizeof(enet_uint16))
        return std::nullopt;
    const uint16_t word = readWord(data);
    const uint16_t flags = word & ENET_PROTOCOL_HEADER_FLAG_MASK;
    const auto peerId = static_cast<uint16_t>(word &
                                              ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
    // A peer ID of ENet's maximum marks a connect request, which connectRequestId handles instead.
    if ((flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) || peerId == ENET_PROTOCOL_MAXIMUM_PEER_ID)
        return std::nullopt;
    // The sent time follows the peer ID only when flagged.
    const size_t at = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : sizeof(enet_uint16);
    // With the sent-time flag set but too few bytes, there is no room for the header it promises.
    if (at > size)
        return std::nullopt;
    return DatagramCommands(data, size, at, peerId);
}

bool DatagramCommands::next(DatagramCommand& command)
{
    // Subtracting keeps the test free of overflow; read already ensured at_ <= size_.
    if (size_ - at_ < sizeof(ENetProtocolCommandHeader))
        return false;
    const uint8_t header = data_[at_];
    const uint8_t number = header & ENET_PROTOCOL_COMMAND_MASK;
    // The number must be below ENet's count before it indexes ENet's size table.
    if (number >= ENET_PROTOCOL_COMMAND_COUNT)
        return false;
    // A size of 0 marks a number ENet has no command for.
    const size_t commandSize = enet_protocol_command_size(number);
    if (commandSize == 0 || size_ - at_ < commandSize)
        return false;
    command.number = number;
    command.acknowledged = (header & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) != 0;
    command.channel = data_[at_ + offsetof(ENetProtocolCommandHeader, channelID)];
    command.reliableSequence = readWord(data_ + at_ + offsetof(ENetProtocolCommandHeader, reliableSequenceNumber));
    const size_t lengthAt = dataLengthOffset(number);
    const size_t dataLength = lengthAt == 0 ? 0 : readWord(data_ + at_ + lengthAt);
    // A command whose data runs past the datagram is the last ENet reads; it reads no more.
    if (size_ - at_ - commandSize < dataLength) {
        // Moving to the end makes every later next return false at once.
        at_ = size_;
        return false;
    }
    // E.g. at 4, a 6-byte command carrying 100 bytes moves the cursor to 110.
    at_ += commandSize + dataLength;
    return true;
}

} // namespace qalder
