/*
 * Checks DatagramCommands, which reads an ENet datagram's header and then walks its commands one
 * at a time. Wire builds datagrams field by field as ENet sends them, and readBack collects what
 * the reader yields as (number, acknowledged, channel, reliable sequence) tuples for comparison.
 * Header cases check which datagrams are read at all. Command cases check that reading stops at
 * the first bad or short command while keeping the ones before it. ConnectedENet sends the same
 * bytes to a real connected ENet host, which must hand out exactly the sends the reader found.
 */
#include "network/transport/DatagramCommands.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace qalder {
namespace {

/// An ENet datagram built command by command, every field in network order as ENet sends it.
/// Data bytes are 0x0D, a command number ENet stops at: a reader that does not skip them stops
/// early.
class Wire
{
public:
    /// The peer ID word with its flags, and a sent time when flagged.
    explicit Wire(uint16_t peerWord)
    {
        // A sent time follows the peer word only when its flag is set, so a reader must test the
        // flag to find the first command.
        word(peerWord);
        if (peerWord & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME)
            word(0x1234);
    }

    Wire& word(uint16_t value)
    {
        bytes.insert(bytes.end(), {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
        return *this;
    }
    Wire& raw(std::initializer_list<uint8_t> more)
    {
        bytes.insert(bytes.end(), more);
        return *this;
    }
    Wire& acknowledge(uint8_t channel, uint16_t sequence)
    {
        ENetProtocolAcknowledge command{};
        command.header = header(ENET_PROTOCOL_COMMAND_ACKNOWLEDGE, channel, sequence);
        // An acknowledge carries no acknowledge flag of its own, which is why everyKindRead
        // expects false for it.
        command.receivedReliableSequenceNumber = htons(sequence);
        command.receivedSentTime = htons(0x1234);
        return put(command);
    }
    Wire& ping(uint16_t sequence)
    {
        ENetProtocolPing command{};
        // A ping is flagged for acknowledgement and goes on channel 0xFF, the channel
        // everyKindRead expects for it.
        command.header = header(acknowledged(ENET_PROTOCOL_COMMAND_PING), 0xFF, sequence);
        return put(command);
    }
    /// A reliable send of `length` bytes of which only `present` follow it.
    Wire& reliable(uint8_t channel, uint16_t sequence, uint16_t length, std::optional<size_t> present = {})
    {
        ENetProtocolSendReliable command{};
        command.header = header(acknowledged(ENET_PROTOCOL_COMMAND_SEND_RELIABLE), channel, sequence);
        command.dataLength = htons(length);
        // Only `present` filler bytes follow while dataLength still claims `length`, so present <
        // length makes a datagram whose last send runs past its end.
        return put(command, present.value_or(length));
    }
    Wire& unreliable(uint8_t channel, uint16_t sequence, uint16_t unreliableSequence, uint16_t length,
                     std::optional<size_t> present = {})
    {
        ENetProtocolSendUnreliable command{};
        command.header = header(ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE, channel, sequence);
        command.unreliableSequenceNumber = htons(unreliableSequence);
        command.dataLength = htons(length);
        return put(command, present.value_or(length));
    }
    Wire& unsequenced(uint8_t channel, uint16_t length, std::optional<size_t> present = {})
    {
        ENetProtocolSendUnsequenced command{};
        // Unsequenced sends carry the unsequenced flag and a reliable sequence of 0, which is what
        // the reader reports for them.
        command.header = header(static_cast<int>(ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED) |
                                    static_cast<int>(ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED),
                                channel, 0);
        command.unsequencedGroup = htons(0x0101);
        command.dataLength = htons(length);
        return put(command, present.value_or(length));
    }
    /// A fragment (reliable or unreliable, by `number`) of a message of three.
    Wire& fragment(int number, uint8_t channel, uint16_t sequence, uint16_t length, std::optional<size_t> present = {})
    {
        ENetProtocolSendFragment command{};
        // The caller passes the whole command byte, flags included, so one builder serves both
        // reliable and unreliable fragments.
        command.header = header(number, channel, sequence);
        command.startSequenceNumber = htons(sequence);
        command.dataLength = htons(length);
        // Fragment 1 of 3, at offset `length` within a message of 3 * length bytes, so the
        // fragment fields agree with one another.
        command.fragmentCount = htonl(3);
        command.fragmentNumber = htonl(1);
        command.totalLength = htonl(3 * length);
        command.fragmentOffset = htonl(length);
        return put(command, present.value_or(length));
    }
    Wire& disconnect(int flags, uint16_t sequence)
    {
        ENetProtocolDisconnect command{};
        // The caller picks the flags, so everyKind can send one disconnect with acknowledgement
        // and one without.
        command.header = header(static_cast<int>(ENET_PROTOCOL_COMMAND_DISCONNECT) | flags, 0xFF, sequence);
        return put(command);
    }

    std::vector<uint8_t> bytes;

private:
    static int acknowledged(int number) { return number | static_cast<int>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE); }
    static ENetProtocolCommandHeader header(int command, uint8_t channel, uint16_t sequence)
    {
        ENetProtocolCommandHeader header{};
        header.command = static_cast<uint8_t>(command);
        header.channelID = channel;
        header.reliableSequenceNumber = htons(sequence);
        return header;
    }
    template <typename Command> Wire& put(const Command& command, size_t data = 0)
    {
        // The command struct's bytes are appended as they lie in memory; every multi-byte field
        // was set with htons or htonl beforehand, so this matches the order ENet sends.
        const auto* at = reinterpret_cast<const uint8_t*>(&command);
        bytes.insert(bytes.end(), at, at + sizeof(command));
        bytes.insert(bytes.end(), data, 0x0D);
        return *this;
    }
};

/// A command as read: number, acknowledged, channel, reliable sequence number.
using Seen = std::tuple<int, bool, int, int>;

struct ReadBack
{
    uint16_t peerId = 0;
    std::vector<Seen> commands;
};

std::optional<ReadBack> readBack(const std::vector<uint8_t>& bytes)
{
    std::optional<DatagramCommands> commands = DatagramCommands::read(bytes.data(), bytes.size());
    if (!commands)
        return std::nullopt;
    ReadBack read{commands->peerId(), {}};
    DatagramCommand command;
    while (commands->next(command))
        read.commands.emplace_back(command.number, command.acknowledged, command.channel, command.reliableSequence);
    // Past the last it stays past the last.
    EXPECT_FALSE(commands->next(command));
    return read;
}

/// Every kind of command ENet reads for a connection, the data of each skipped by its length.
Wire& everyKind(Wire& wire)
{
    // Nine commands, one of each kind, with two fragments and two disconnects. The payloads of the
    // reliable (3), unreliable (2), unsequenced (5) and fragment (4 and 1) sends lie between
    // commands, so reading the later commands depends on skipping each payload by its dataLength.
    return wire.acknowledge(1, 0x0102)
        .reliable(1, 0x0203, 3)
        .unreliable(2, 0x0304, 0x0506, 2)
        .unsequenced(3, 5)
        .fragment(static_cast<int>(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT) |
                      static_cast<int>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE),
                  1, 0x0204, 4)
        .fragment(ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT, 2, 0x0304, 1)
        .ping(0x0205)
        .disconnect(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE, 0x0206)
        .disconnect(0, 0);
}

// What readBack must yield for everyKind: the acknowledged flag follows the command byte's flag,
// and the unsequenced send reports reliable sequence 0.
const std::vector<Seen> everyKindRead = {
    {ENET_PROTOCOL_COMMAND_ACKNOWLEDGE, false, 1, 0x0102},
    {ENET_PROTOCOL_COMMAND_SEND_RELIABLE, true, 1, 0x0203},
    {ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE, false, 2, 0x0304},
    {ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED, false, 3, 0},
    {ENET_PROTOCOL_COMMAND_SEND_FRAGMENT, true, 1, 0x0204},
    {ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT, false, 2, 0x0304},
    {ENET_PROTOCOL_COMMAND_PING, true, 0xFF, 0x0205},
    {ENET_PROTOCOL_COMMAND_DISCONNECT, true, 0xFF, 0x0206},
    {ENET_PROTOCOL_COMMAND_DISCONNECT, false, 0xFF, 0},
};

constexpr uint16_t SentTime = ENET_PROTOCOL_HEADER_FLAG_SENT_TIME;
constexpr uint16_t Compressed = ENET_PROTOCOL_HEADER_FLAG_COMPRESSED;
constexpr uint16_t NoPeer = ENET_PROTOCOL_MAXIMUM_PEER_ID;

// Places a session number in its bits of the peer word, above the bits of the peer ID.
constexpr uint16_t session(int id)
{
    return static_cast<uint16_t>(id << ENET_PROTOCOL_HEADER_SESSION_SHIFT);
}

TEST(DatagramCommands, ReadsThePeerAndEveryCommandInOrder)
{
    struct Case
    {
        const char* name;
        uint16_t peerWord;
        std::optional<uint16_t> peerId;
    };
    // The peer ID comes back with the session bits and flags stripped; for example, 0x123 |
    // session(2) reads as 0x123. Compressed datagrams and those sent to the no-peer ID are refused
    // whole.
    const Case cases[] = {
        {"with a sent time", 5 | SentTime, 5},
        {"without a sent time", 5, 5},
        {"in session 3 with a sent time", 0 | session(3) | SentTime, 0},
        {"in session 2 without a sent time", 0x123 | session(2), 0x123},
        {"to the last peer ID", (NoPeer - 1) | session(1) | SentTime, NoPeer - 1},
        {"compressed", 5 | Compressed | SentTime, std::nullopt},
        {"compressed without a sent time", 5 | Compressed, std::nullopt},
        {"to no peer", NoPeer | SentTime, std::nullopt},
        {"to no peer in session 3", NoPeer | session(3), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire(c.peerWord);
        // The same nine commands follow every header, so any case that is read must yield exactly
        // everyKindRead.
        const std::optional<ReadBack> read = readBack(everyKind(wire).bytes);
        ASSERT_EQ(read.has_value(), c.peerId.has_value());
        if (read) {
            EXPECT_EQ(read->peerId, *c.peerId);
            EXPECT_EQ(read->commands, everyKindRead);
        }
    }
}

TEST(DatagramCommands, ReadsNothingOfAHeaderCutShort)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool read;
    };
    // 0x80 in the first byte sets the sent-time flag, so three bytes cut the sent time short. A
    // bare peer word, or one with a whole sent time, is a valid header with no commands.
    const Case cases[] = {
        {"nothing", {}, false},
        {"one byte", {0x00}, false},
        {"a sent time cut short", {0x80, 0x05, 0x12}, false},
        {"only the peer ID", {0x00, 0x05}, true},
        {"only the peer ID and sent time", {0x80, 0x05, 0x12, 0x34}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ReadBack> read = readBack(c.bytes);
        ASSERT_EQ(read.has_value(), c.read);
        if (read) {
            EXPECT_EQ(read->peerId, 5);
            EXPECT_TRUE(read->commands.empty());
        }
    }
    // A null buffer is refused even with a nonzero length.
    EXPECT_FALSE(DatagramCommands::read(nullptr, 40).has_value());
}

/// A datagram to peer 5 of one reliable send, then what the case adds.
Wire oneSend()
{
    Wire wire(5 | SentTime);
    wire.reliable(0, 1, 2);
    return wire;
}

TEST(DatagramCommands, StopsAtTheFirstCommandItCannotReadWhole)
{
    struct Case
    {
        const char* name;
        Wire wire;
        // Whether the command added last is read: those before it always are.
        bool lastRead;
    };
    // Each case follows the one readable send with either something the reader must stop at or a
    // command it can read whole. Where a ping comes after a bad command, it must go unread too,
    // since only the opening send is counted.
    const Case cases[] = {
        {"a command number past the last", oneSend().raw({ENET_PROTOCOL_COMMAND_COUNT, 0, 0, 1}).ping(2), false},
        {"the highest command number", oneSend().raw({0xFF, 0, 0, 1}).ping(2), false},
        {"command number none", oneSend().raw({ENET_PROTOCOL_COMMAND_NONE, 0, 0, 1}).ping(2), false},
        {"a command header cut short", oneSend().raw({0x85, 0xFF, 0}), false},
        {"an acknowledge cut short", oneSend().raw({ENET_PROTOCOL_COMMAND_ACKNOWLEDGE, 0, 0, 1, 0, 1, 0x12}), false},
        {"a send header cut short", oneSend().raw({0x86, 0, 0, 2, 0}), false},
        {"a reliable send to the end", oneSend().reliable(0, 2, 7), true},
        {"a reliable send one byte past the end", oneSend().reliable(0, 2, 7, 6), false},
        {"a reliable send of the most data there is", oneSend().reliable(0, 2, 0xFFFF, 8), false},
        {"an unreliable send one byte past the end", oneSend().unreliable(0, 1, 1, 3, 2), false},
        {"an unsequenced send one byte past the end", oneSend().unsequenced(0, 3, 2), false},
        {"a fragment to the end", oneSend().fragment(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT, 0, 2, 4), true},
        {"a fragment one byte past the end", oneSend().fragment(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT, 0, 2, 4, 3),
         false},
        {"an unreliable fragment one byte past the end",
         oneSend().fragment(ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT, 0, 2, 4, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ReadBack> read = readBack(c.wire.bytes);
        ASSERT_TRUE(read.has_value());
        ASSERT_FALSE(read->commands.empty());
        EXPECT_EQ(read->commands.front(), Seen(ENET_PROTOCOL_COMMAND_SEND_RELIABLE, true, 0, 1));
        // Only one or two commands ever appear: the opening send and, when readable, the one added
        // after it.
        EXPECT_EQ(read->commands.size(), c.lastRead ? 2u : 1u);
    }
}

/// A bare ENet host on loopback with a bare ENet client connected to it, and datagrams built by
/// hand sent from the client's socket as though its ENet had sent them.
class ConnectedENet
{
public:
    ConnectedENet()
    {
        EXPECT_EQ(enet_initialize(), 0);
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        host_ = enet_host_create(&address, 1, 2, 0, 0);
        client_ = enet_host_create(nullptr, 1, 2, 0, 0);
        // If either host failed to be created, connected_ stays false and the test's ASSERT on
        // connected() stops it.
        if (host_ == nullptr || client_ == nullptr)
            return;
        toHost_ = enet_host_connect(client_, &host_->address, 2, 0);
        bool hostSawIt = false;
        bool clientSawIt = false;
        serviceUntil([&](ENetHost* side, const ENetEvent& event) {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                (side == host_ ? hostSawIt : clientSawIt) = true;
            return hostSawIt && clientSawIt;
        });
        connected_ = hostSawIt && clientSawIt;
    }
    ~ConnectedENet()
    {
        if (client_ != nullptr)
            enet_host_destroy(client_);
        if (host_ != nullptr)
            enet_host_destroy(host_);
    }
    ConnectedENet(const ConnectedENet&) = delete;
    ConnectedENet& operator=(const ConnectedENet&) = delete;

    bool connected() const { return connected_; }
    /// The peer ID word the client's ENet sends to the host, with the session the host expects.
    uint16_t peerWord() const
    {
        return static_cast<uint16_t>(toHost_->outgoingPeerID |
                                     (toHost_->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT));
    }
    /// How many messages the host hands out on channel 0 once it has read the datagram: a
    /// reliable message on channel 1 sent after it marks that it has.
    size_t handedOut(const std::vector<uint8_t>& bytes)
    {
        ENetBuffer buffer{};
        buffer.data = const_cast<uint8_t*>(bytes.data());
        buffer.dataLength = bytes.size();
        // The raw datagram goes out on the client's own socket to the peer's address, so the host
        // matches it to the connected peer.
        EXPECT_EQ(enet_socket_send(client_->socket, &toHost_->address, &buffer, 1), static_cast<int>(bytes.size()));
        const uint8_t marker = 1;
        // The marker is queued after the raw datagram was sent, so once the host hands out the
        // channel 1 marker it is taken to have read the datagram. The channel 0 messages counted
        // before then are the sends the datagram held.
        enet_peer_send(toHost_, 1, enet_packet_create(&marker, 1, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(client_);
        size_t messages = 0;
        const bool marked = serviceUntil([&](ENetHost* side, const ENetEvent& event) {
            if (side != host_ || event.type != ENET_EVENT_TYPE_RECEIVE)
                return false;
            messages += event.channelID == 0 ? 1 : 0;
            return event.channelID == 1;
        });
        EXPECT_TRUE(marked);
        return messages;
    }

private:
    /// Services both sides until `done` says so for an event, or a generous while has passed.
    bool serviceUntil(const std::function<bool(ENetHost*, const ENetEvent&)>& done)
    {
        // Thirty seconds bounds a run in which the expected event never comes; serviceUntil then
        // returns false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            for (ENetHost* side : {host_, client_}) {
                ENetEvent event;
                // The host waits up to 5 ms per call and the client not at all, and each side is
                // drained of every pending event before the loop moves to the other.
                while (enet_host_service(side, &event, side == host_ ? 5 : 0) > 0) {
                    const bool finished = done(side, event);
                    // Received packets are destroyed after `done` has seen them, whether or not it
                    // finished.
                    if (event.type == ENET_EVENT_TYPE_RECEIVE)
                        enet_packet_destroy(event.packet);
                    if (finished)
                        return true;
                }
            }
        }
        return false;
    }

    ENetHost* host_ = nullptr;
    ENetHost* client_ = nullptr;
    // The client's peer for the host, used both to send the marker and to learn the peer ID and
    // session the host expects.
    ENetPeer* toHost_ = nullptr;
    bool connected_ = false;
};

TEST(DatagramCommands, ReadsTheSendsARealENetHostHandsOut)
{
    ConnectedENet enet;
    ASSERT_TRUE(enet.connected());
    // Unreliable sends on channel 0, each after the last: ENet hands each out that it reads.
    uint16_t next = 0;
    // next is shared by every case, so unreliable sequence numbers keep rising across all
    // datagrams sent to the same host, not only within one datagram.
    const auto send = [&next](Wire& wire, std::optional<size_t> present = {}) -> Wire& {
        return wire.unreliable(0, 0, ++next, 3, present);
    };
    const uint16_t word = enet.peerWord();
    struct Case
    {
        const char* name;
        Wire wire;
        size_t sends;
    };
    std::vector<Case> cases;
    // Cases hold their Wire by value, so each is copied in as built.
    const auto add = [&cases](const char* name, Wire& wire, size_t sends) { cases.push_back({name, wire, sends}); };
    {
        Wire wire(word | SentTime);
        add("three sends", send(send(send(wire))), 3);
    }
    {
        Wire wire(word);
        add("two sends without a sent time", send(send(wire)), 2);
    }
    {
        Wire wire(word | SentTime);
        add("a ping between sends", send(send(wire).ping(0)), 2);
    }
    {
        Wire wire(word | SentTime);
        // The bad command number stops both the reader and ENet after the first send, so the
        // second send is not counted.
        add("a command number past the last", send(send(wire).raw({ENET_PROTOCOL_COMMAND_COUNT, 0, 0, 0})), 1);
    }
    {
        Wire wire(word | SentTime);
        add("command number none", send(send(wire).raw({ENET_PROTOCOL_COMMAND_NONE, 0, 0, 0})), 1);
    }
    {
        Wire wire(word | SentTime);
        // Five bytes begin a second unreliable send whose header is incomplete, so only the first
        // send counts.
        add("a send header cut short", send(wire).raw({ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE, 0, 0, 0, 0}), 1);
    }
    {
        Wire wire(word | SentTime);
        add("data to the end", send(send(wire), 3), 2);
    }
    {
        Wire wire(word | SentTime);
        // The second send claims 3 data bytes but carries 2, so both the reader and ENet drop it.
        add("data one byte past the end", send(send(wire), 2), 1);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ReadBack> read = readBack(c.wire.bytes);
        ASSERT_TRUE(read.has_value());
        size_t sends = 0;
        // Only unreliable sends are counted, since the ping in one case is also read but never
        // handed out.
        for (const Seen& seen : read->commands)
            sends += std::get<0>(seen) == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE ? 1 : 0;
        EXPECT_EQ(sends, c.sends);
        // The host must hand out as many messages as the reader found, so the reader matches what
        // ENet itself reads.
        EXPECT_EQ(enet.handedOut(c.wire.bytes), c.sends);
    }
}

} // namespace
} // namespace qalder
