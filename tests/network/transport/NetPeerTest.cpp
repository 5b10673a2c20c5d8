#include "network/transport/NetPeer.h"

#include "network/transport/HandshakeAnswer.h"

#include "tests/network/transport/RefusedSendsTo.h"
#include "tests/support/DatagramFlood.h"
#include "tests/support/HalfOpenRequests.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LogMatch.h"

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qalder {
namespace {

using test::HalfOpenRequests;
using test::LogCapture;
using test::occurrences;

/// Everything that peers handed out while the test pumped them.
struct Received
{
    std::vector<NetPacket> packets;

    std::vector<uint8_t> ids() const
    {
        std::vector<uint8_t> result;
        for (const NetPacket& packet : packets)
            result.push_back(packet.data[0]);
        return result;
    }
};

/// Pumps every peer (and the extra step) until the condition holds; false after 30 seconds,
/// a bound that only keeps a broken connection from hanging the test (a sanitizer build on a
/// busy machine takes seconds for the largest transfer here). It rests only while
/// nothing arrives: a transfer moves one window per turn, and a rest in each turn would make
/// a large one take seconds on a busy machine. A rest as long as the engine's receive thread
/// takes makes each answer take as long as it does in a game.
bool pumpUntil(std::vector<std::pair<NetPeer*, Received*>> peers, const std::function<bool()>& done,
               const std::function<void()>& extra = nullptr,
               std::chrono::milliseconds rest = std::chrono::milliseconds(2))
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        bool arrived = false;
        for (auto& [peer, received] : peers) {
            NetPacket packet;
            while (peer->receive(packet)) {
                received->packets.push_back(packet);
                arrived = true;
            }
        }
        if (extra)
            extra();
        if (done())
            return true;
        if (!arrived)
            std::this_thread::sleep_for(rest);
    }
    return false;
}

/// Pumps the peers (and the extra step) for the time given, for what must happen within it.
/// The last turn starts once the time is up, however long a busy machine paused the loop before.
void pumpFor(std::chrono::milliseconds duration, std::vector<std::pair<NetPeer*, Received*>> peers,
             const std::function<void()>& extra)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    bool over = false;
    pumpUntil(
        peers,
        [&] {
            const bool last = over;
            over = std::chrono::steady_clock::now() >= end;
            return last;
        },
        extra);
}

bool has(const Received& received, uint8_t id)
{
    const std::vector<uint8_t> ids = received.ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

/// A host on a free port of this machine.
struct HostedPeer
{
    explicit HostedPeer(uint32_t maxConnections = 4, const char* password = "")
    {
        String error;
        EXPECT_TRUE(peer.startHost(0, maxConnections, password, error)) << error.c_str();
    }
    uint16_t port() const { return peer.getPort(); }

    NetPeer peer;
    Received received;
};

bool connectTo(NetPeer& client, uint16_t port, const char* password = "")
{
    String error;
    const bool connected = client.connect("127.0.0.1", port, password, 12, 500, error);
    EXPECT_TRUE(connected) << error.c_str();
    return connected;
}

TEST(NetPeer, ConnectsReportsBothSidesAndCarriesMessages)
{
    HostedPeer host;
    NetPeer client;
    Received clientReceived;
    ASSERT_TRUE(connectTo(client, host.port()));
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&client, &clientReceived}}, [&] {
        return has(host.received, NET_NEW_INCOMING_CONNECTION) && !clientReceived.packets.empty();
    }));
    EXPECT_EQ(clientReceived.ids(), std::vector<uint8_t>{NET_CONNECTION_REQUEST_ACCEPTED});
    EXPECT_EQ(host.received.ids(), std::vector<uint8_t>{NET_NEW_INCOMING_CONNECTION});
    // Each side knows the other by the GUID the other chose.
    EXPECT_EQ(host.received.packets[0].guid, client.getGuid());
    EXPECT_EQ(clientReceived.packets[0].guid, host.peer.getGuid());

    const uint8_t message[] = {191, 1, 2, 3};
    EXPECT_GT(client.send(message, sizeof(message), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 5, host.peer.getGuid(),
                          false),
              0u);
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&client, &clientReceived}},
                          [&] { return host.received.packets.size() == 2; }));
    EXPECT_EQ(host.received.packets[1].data, std::vector<uint8_t>(message, message + sizeof(message)));
    EXPECT_EQ(host.received.packets[1].guid, client.getGuid());

    // A goodbye is reported as one; the peer is idle afterwards and may start again.
    client.shutDown(500);
    EXPECT_FALSE(client.isActive());
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}}, [&] { return host.received.packets.size() == 3; }));
    EXPECT_EQ(host.received.packets[2].data[0], NET_DISCONNECTION_NOTIFICATION);
    EXPECT_TRUE(connectTo(client, host.port()));
}

// A host reads its socket only between handing out what it read before; meanwhile many clients'
// windows may arrive at once, and what the socket's buffer does not hold is dropped, from every
// connection alike, until some sender's retries are all lost and it times out. A burst of a few
// megabytes (ENet's own buffer holds a quarter of one) waits whole while the host reads nothing.
TEST(NetPeer, AHostsSocketHoldsABurstOfManyClientsWindows)
{
    uint64_t systemLimit = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> systemLimit;
    if (systemLimit < (2u << 20))
        GTEST_SKIP() << "this system caps a socket's buffer at " << systemLimit << " bytes";
    HostedPeer host;
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(host.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::vector<uint8_t> datagram(1000, 0xAB);
    constexpr int Datagrams = 1000;
    for (int i = 0; i < Datagrams; ++i)
        ASSERT_EQ(::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                           sizeof(to)),
                  static_cast<ssize_t>(datagram.size()));
    ::close(sender);
    // On loopback a datagram is in the receiving socket once sendto returns.
    const std::optional<test::SocketBacklog> backlog = test::udpBacklog(host.port());
    ASSERT_TRUE(backlog);
    EXPECT_EQ(backlog->drops, 0u);
    EXPECT_GE(backlog->waitingBytes, static_cast<uint64_t>(Datagrams) * datagram.size());
    // What ENet cannot read it throws away.
    NetPacket packet;
    EXPECT_FALSE(host.peer.receive(packet));
}

/// A bare ENet client of the host: its connection is up as far as ENet goes, without the handshake.
struct BareClient
{
    explicit BareClient(uint16_t port)
        : host(enet_host_create(nullptr, 1, NetPeer::ChannelCount, 0, 0), enet_host_destroy)
    {
        EXPECT_NE(host, nullptr);
        ENetAddress to{};
        EXPECT_EQ(enet_address_set_host(&to, "127.0.0.1"), 0);
        to.port = port;
        if (host)
            peer = enet_host_connect(host.get(), &to, NetPeer::ChannelCount, 0);
        EXPECT_NE(peer, nullptr);
    }
    void service()
    {
        ENetEvent event;
        while (enet_host_service(host.get(), &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
    }
    /// A reliable message on the channel, as if the `lost` before it were lost.
    void sendAfterLost(uint8_t channel, uint16_t lost)
    {
        peer->channels[channel].outgoingReliableSequenceNumber += lost;
        const uint8_t byte = NET_FIRST_USER_ID;
        ENetPacket* packet = enet_packet_create(&byte, 1, ENET_PACKET_FLAG_RELIABLE);
        EXPECT_EQ(enet_peer_send(peer, channel, packet), 0);
        enet_host_flush(host.get());
    }
    /// The user channels of the messages still waiting for their acknowledgement, and the most
    /// times one of them was sent.
    std::pair<std::vector<uint8_t>, uint16_t> unacknowledged() const
    {
        std::vector<uint8_t> channels;
        uint16_t attempts = 0;
        for (ENetListIterator at = enet_list_begin(&peer->sentReliableCommands);
             at != enet_list_end(&peer->sentReliableCommands); at = enet_list_next(at)) {
            const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(at);
            if (command->command.header.channelID < NetPeer::ChannelCount) {
                channels.push_back(command->command.header.channelID);
                attempts = std::max(attempts, command->sendAttempts);
            }
        }
        return {channels, attempts};
    }

    std::unique_ptr<ENetHost, void (*)(ENetHost*)> host;
    ENetPeer* peer = nullptr;
};

// ENet keeps reliable messages that come after a lost one in order behind it, and walks them for
// every message that comes again. Where the socket's buffer is small, and overflows all the time,
// a host leaves unread, unacknowledged through its sender's resends, a datagram whose messages
// would all wait far behind a lost one, and takes one that waits a little way behind; where it is
// large, it takes both.
TEST(NetPeer, WithASmallSocketBufferAHostLeavesUnreadMessagesThatWouldWaitFarBehindALostOne)
{
    struct Case
    {
        int buffer; // asked for with SO_RCVBUF
        bool farLeftUnread;
    };
    for (const Case& row : {Case{100 * 1000, true}, Case{4 << 20, false}}) {
        SCOPED_TRACE(row.buffer);
        HostedPeer host;
        const int socket = test::udpSocketOf(host.port());
        ASSERT_GE(socket, 0);
        ASSERT_EQ(::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &row.buffer, sizeof(row.buffer)), 0);
        int granted = 0;
        socklen_t length = sizeof(granted);
        ASSERT_EQ(::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &length), 0);
        if (!row.farLeftUnread && granted < 2 * row.buffer) {
            std::cout << "The system grants no large socket buffer (net.core.rmem_max): skipped\n";
            continue;
        }
        // The host looks at its buffer once a second.
        pumpFor(std::chrono::milliseconds(1100), {{&host.peer, &host.received}}, nullptr);
        BareClient client(host.port());
        ASSERT_NE(client.peer, nullptr);
        const auto service = [&] { client.service(); };
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}}, [&] { return client.peer->state == ENET_PEER_STATE_CONNECTED; }, service));

        // Far behind a lost one on channel 1, near on channel 2.
        client.sendAfterLost(1, 3000);
        client.sendAfterLost(2, 100);
        const bool settled = pumpUntil(
            {{&host.peer, &host.received}},
            [&] {
                const auto [channels, attempts] = client.unacknowledged();
                return row.farLeftUnread ? channels == std::vector<uint8_t>{1} && attempts >= 3 : channels.empty();
            },
            service);
        EXPECT_TRUE(settled) << "unacknowledged on channels "
                             << ::testing::PrintToString(client.unacknowledged().first);
        EXPECT_EQ(client.peer->state, ENET_PEER_STATE_CONNECTED);
    }
}

/// A flood that a peer's reading must not stop for anyone else: at a host's port and at a client's.
struct Flood
{
    const char* name;
    test::DatagramFlood::Datagrams datagrams;
    test::DatagramFlood::SourcePort source;
    uint32_t addresses;
    uint32_t perSecond;
};

/// Beside the flood, a password host takes two clients in at their first attempt, then a third
/// while those two stream, and hands out both streams whole and in order. The peers are pumped as
/// the game's receive thread pumps them.
void expectStreamsWholeBeside(const Flood& flood)
{
    constexpr uint32_t StreamMessages = 1500; // one a millisecond from each streaming client
    constexpr uint8_t StreamId = NET_FIRST_USER_ID;
    SCOPED_TRACE(flood.name);
    std::vector<uint32_t> from;
    for (uint32_t i = 0; i < flood.addresses; ++i)
        from.push_back(test::loopbackSource(i));
    HostedPeer host(4, "secret");
    test::DatagramFlood hostFlood(host.port(), from, flood.datagrams, flood.perSecond, flood.source);

    NetPeer clients[3];
    Received received[3];
    std::vector<std::pair<NetPeer*, Received*>> peers{{&host.peer, &host.received}};
    std::unique_ptr<test::DatagramFlood> clientFlood;
    // As a game's receive thread does, each turn rests a millisecond.
    const auto rest = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    const auto join = [&](size_t index) {
        ASSERT_TRUE(connectTo(clients[index], host.port(), "secret"));
        peers.emplace_back(&clients[index], &received[index]);
        ASSERT_TRUE(pumpUntil(
            peers, [&] { return !received[index].packets.empty(); }, rest));
        EXPECT_EQ(received[index].ids(), std::vector<uint8_t>{NET_CONNECTION_REQUEST_ACCEPTED});
    };
    join(0);
    join(1);
    // The first client's own port is flooded too.
    ASSERT_TRUE(pumpUntil(
        peers, [&] { return host.received.packets.size() == 2; }, rest));
    ASSERT_EQ(host.received.packets[0].guid, clients[0].getGuid());
    clientFlood = std::make_unique<test::DatagramFlood>(host.received.packets[0].address.port, from, flood.datagrams,
                                                        flood.perSecond, flood.source);

    // Two clients stream on schedule; halfway, a third one joins.
    const auto start = std::chrono::steady_clock::now();
    uint32_t sent = 0;
    const auto stream = [&] {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   start);
        for (; sent < StreamMessages && sent < static_cast<uint32_t>(elapsed.count()); ++sent)
            for (size_t index : {0, 1}) {
                const uint8_t message[] = {StreamId, static_cast<uint8_t>(sent >> 8), static_cast<uint8_t>(sent)};
                clients[index].send(message, sizeof(message), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 1,
                                    host.peer.getGuid(), false);
            }
        rest();
    };
    const auto streamed = [&](uint64_t guid) {
        std::vector<uint32_t> numbers;
        for (const NetPacket& packet : host.received.packets)
            if (packet.guid == guid && packet.data[0] == StreamId)
                numbers.push_back(static_cast<uint32_t>(packet.data[1] << 8 | packet.data[2]));
        return numbers;
    };
    ASSERT_TRUE(pumpUntil(
        peers, [&] { return sent >= StreamMessages / 2; }, stream));
    join(2);
    EXPECT_TRUE(pumpUntil(
        peers,
        [&] {
            return streamed(clients[0].getGuid()).size() == StreamMessages &&
                   streamed(clients[1].getGuid()).size() == StreamMessages;
        },
        stream))
        << streamed(clients[0].getGuid()).size() << " and " << streamed(clients[1].getGuid()).size() << " of "
        << StreamMessages << " handled";
    std::vector<uint32_t> schedule(StreamMessages);
    std::iota(schedule.begin(), schedule.end(), 0u);
    EXPECT_EQ(streamed(clients[0].getGuid()), schedule);
    EXPECT_EQ(streamed(clients[1].getGuid()), schedule);
    EXPECT_GT(hostFlood.sent(), 0u);
    EXPECT_FALSE(has(received[0], NET_CONNECTION_LOST));
}

// ENet takes an empty datagram for "nothing more to read" and one longer than its buffer for a
// failed socket: either ended a peer's reading for everything behind it until its next pump, so
// that anyone who sent enough of them overflowed the socket with them, and players were kept out
// and their messages lost.
TEST(NetPeer, DatagramsEnetCannotReadDoNotHoldUpWhatAPeerReads)
{
    const auto bytes = [](size_t size) { return [size](uint64_t) { return std::vector<uint8_t>(size, 0); }; };
    const auto own = test::DatagramFlood::SourcePort::Own;
    for (const Flood& flood : {Flood{"empty, from one address", bytes(0), own, 1, 10000},
                               Flood{"empty, from many addresses", bytes(0), own, 64, 10000},
                               Flood{"longer than ENet reads", bytes(ENET_PROTOCOL_MAXIMUM_MTU + 1), own, 1, 10000}})
        expectStreamsWholeBeside(flood);
}

// ENet answers a connect request from UDP port 0, which the system refuses to send to, and failed
// its whole service at that send (and at each resend), before it read anything: forged requests
// from port 0 at a few hundred a second kept players out and their messages waiting.
TEST(NetPeer, ConnectRequestsFromPortZeroDoNotHoldUpWhatAPeerReads)
{
    const int raw = test::portZeroSocket();
    if (raw < 0)
        GTEST_SKIP() << "no raw socket to send from port 0: " << std::strerror(errno);
    ::close(raw);
    const auto connects = [](uint64_t n) { return test::connectRequest(static_cast<uint32_t>(n + 1)); };
    const auto zero = test::DatagramFlood::SourcePort::Zero;
    for (const Flood& flood : {Flood{"200 a second from many addresses", connects, zero, 64, 200},
                               Flood{"2,000 a second from many addresses", connects, zero, 64, 2000},
                               Flood{"1,000 a second from one address", connects, zero, 1, 1000}})
        expectStreamsWholeBeside(flood);
}

/// A host with two clients connected, the one to be refused first: it has the lower place, which
/// the host sends to first.
struct RefusedAndOther
{
    /// Connects both; false when one could not.
    bool connect()
    {
        if (!connectTo(refusedClient, host.port()) ||
            !pumpUntil(peers(), [&] { return host.received.packets.size() == 1; }) || !connectTo(other, host.port()))
            return false;
        return pumpUntil(peers(), [&] { return host.received.packets.size() == 2 && !otherReceived.packets.empty(); });
    }
    std::vector<std::pair<NetPeer*, Received*>> peers()
    {
        return {{&host.peer, &host.received}, {&refusedClient, &refusedReceived}, {&other, &otherReceived}};
    }
    /// The refused client's address as the host sees it.
    NetAddress refused() const { return host.received.packets[0].address; }

    HostedPeer host;
    NetPeer refusedClient;
    NetPeer other;
    Received refusedReceived;
    Received otherReceived;
};

// A send the system refuses to one connected client (here as an outgoing firewall rule refuses
// it) failed the host's whole service, so what it read and sent for others waited, and the client
// was sent to again and again until its time-out. It is let go at once, with a line, and the
// other client's stream goes on, whole and in order, both ways.
TEST(NetPeer, ASendTheSystemRefusesToOneClientCostsThatClientAlone)
{
    LogCapture log;
    RefusedAndOther set;
    // Far beyond the test's bounds: only the refusal may end the connection in time.
    set.host.peer.setTimeout(120000);
    ASSERT_TRUE(set.connect());
    HostedPeer& host = set.host;
    NetPeer& refusedClient = set.refusedClient;
    NetPeer& streamer = set.other;
    Received& streamerReceived = set.otherReceived;
    const std::vector<std::pair<NetPeer*, Received*>> peers = set.peers();
    const NetAddress refused = set.refused();

    constexpr uint32_t Messages = 1000;
    constexpr uint8_t StreamId = NET_FIRST_USER_ID;
    const auto numbers = [](const Received& received, uint64_t guid) {
        std::vector<uint32_t> result;
        for (const NetPacket& packet : received.packets)
            if (packet.guid == guid && packet.data[0] == StreamId)
                result.push_back(static_cast<uint32_t>(packet.data[1] << 8 | packet.data[2]));
        return result;
    };
    test::RefusedSendsTo refusal(refused.host, refused.port);
    // The streamer sends one a millisecond; the host echoes each as it comes, and the refused
    // client keeps sending, so that the host owes it acknowledgements all along.
    const auto start = std::chrono::steady_clock::now();
    uint32_t sent = 0;
    size_t echoed = 0;
    const auto stream = [&] {
        const auto due = std::min<uint64_t>(Messages, test::sendsDue(start, 1000));
        for (; sent < due; ++sent) {
            const uint8_t message[] = {StreamId, static_cast<uint8_t>(sent >> 8), static_cast<uint8_t>(sent)};
            streamer.send(message, sizeof(message), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 1, host.peer.getGuid(),
                          false);
            refusedClient.send(message, sizeof(message), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 1,
                               host.peer.getGuid(), false);
        }
        for (; echoed < host.received.packets.size(); ++echoed) {
            const NetPacket& packet = host.received.packets[echoed];
            if (packet.guid == streamer.getGuid() && packet.data[0] == StreamId)
                host.peer.send(packet.data.data(), packet.data.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 1,
                               packet.guid, false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    EXPECT_TRUE(pumpUntil(
        peers,
        [&] {
            return has(host.received, NET_CONNECTION_LOST) &&
                   numbers(streamerReceived, host.peer.getGuid()).size() == Messages;
        },
        stream))
        << "lost reported: " << has(host.received, NET_CONNECTION_LOST) << ", echoed "
        << numbers(streamerReceived, host.peer.getGuid()).size() << " of " << Messages;
    std::vector<uint32_t> schedule(Messages);
    std::iota(schedule.begin(), schedule.end(), 0u);
    EXPECT_EQ(numbers(host.received, streamer.getGuid()), schedule);
    EXPECT_EQ(numbers(streamerReceived, host.peer.getGuid()), schedule);
    const auto lost = std::find_if(host.received.packets.begin(), host.received.packets.end(),
                                   [](const NetPacket& packet) { return packet.data[0] == NET_CONNECTION_LOST; });
    ASSERT_NE(lost, host.received.packets.end());
    EXPECT_EQ(lost->guid, refusedClient.getGuid());

    // Let go: it is sent nothing more.
    const uint64_t refusedSends = test::RefusedSendsTo::refused();
    EXPECT_GT(refusedSends, 0u);
    pumpFor(std::chrono::milliseconds(1500), peers, nullptr);
    EXPECT_EQ(test::RefusedSendsTo::refused(), refusedSends);
    ENetAddress address{};
    address.host = refused.host;
    address.port = refused.port;
    char name[64] = {};
    ASSERT_EQ(enet_address_get_host_ip(&address, name, sizeof(name)), 0);
    EXPECT_TRUE(log.hasLine(std::string("WARNING - NetPeer: Let go of ") + name + ":" + std::to_string(refused.port) +
                            ": the system refused to send to it (Operation not permitted)"))
        << log.text();
}

// A client's connect to an address the system refuses to send to (here port 0) failed every
// service of the client until its attempts ran out; it is given up at once, with the reason.
TEST(NetPeer, AConnectTheSystemRefusesToSendFailsAtOnce)
{
    LogCapture log;
    NetPeer client;
    Received received;
    String error;
    // Attempts far beyond the test's bounds: only the refusal may end them in time.
    ASSERT_TRUE(client.connect("127.0.0.1", 0, "", 100, 1000, error)) << error.c_str();
    EXPECT_TRUE(pumpUntil({{&client, &received}}, [&] { return !received.packets.empty(); }));
    EXPECT_EQ(received.ids(), std::vector<uint8_t>{NET_CONNECTION_ATTEMPT_FAILED});
    EXPECT_TRUE(log.hasLine("WARNING - NetPeer: Let go of 127.0.0.1:0: the system refused to send to it (Invalid "
                            "argument)"))
        << log.text();
}

// A shutdown's wait for what is queued to go out before its goodbyes ended at the first send the
// system refused, to any one client, and what was queued for the others was dropped. The refused
// client is let go; another one is sent all that was queued for it, then the goodbye.
TEST(NetPeer, AShutdownSendsWhatIsQueuedToEveryClientWhenTheSystemRefusesToSendToOne)
{
    RefusedAndOther set;
    ASSERT_TRUE(set.connect());
    HostedPeer& host = set.host;
    NetPeer& refusedClient = set.refusedClient;
    NetPeer& other = set.other;
    Received& refusedReceived = set.refusedReceived;
    Received& otherReceived = set.otherReceived;
    const NetAddress refused = set.refused();

    // More than goes out at once: the rest waits for the client's acknowledgements.
    constexpr uint32_t Queued = 300;
    const std::vector<uint8_t> message(1000, NET_FIRST_USER_ID);
    for (uint32_t i = 0; i < Queued; ++i)
        ASSERT_GT(host.peer.send(message.data(), message.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                                 other.getGuid(), false),
                  0u);
    // The clients read on while the host shuts down, as their games' receive threads do.
    std::atomic<bool> shutDown{false};
    std::thread clients([&] {
        pumpUntil({{&refusedClient, &refusedReceived}, {&other, &otherReceived}}, [&] { return shutDown.load(); });
    });
    {
        test::RefusedSendsTo refusal(refused.host, refused.port);
        host.peer.shutDown(4000);
    }
    shutDown.store(true);
    clients.join();
    EXPECT_TRUE(
        pumpUntil({{&other, &otherReceived}}, [&] { return has(otherReceived, NET_DISCONNECTION_NOTIFICATION); }));
    const std::vector<uint8_t> ids = otherReceived.ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), NET_FIRST_USER_ID), Queued);
    EXPECT_EQ(ids.back(), NET_DISCONNECTION_NOTIFICATION);
}

TEST(NetPeer, APeerThatShutsDownWithMessagesQueuedStillSaysGoodbye)
{
    HostedPeer host;
    NetPeer client;
    Received clientReceived;
    ASSERT_TRUE(connectTo(client, host.port()));
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&client, &clientReceived}}, [&] {
        return has(host.received, NET_NEW_INCOMING_CONNECTION) && !clientReceived.packets.empty();
    }));
    // The host reads nothing meanwhile: unacknowledged, it is all still queued when the client goes.
    const std::vector<uint8_t> message(1000, 191);
    for (int i = 0; i < 20; ++i)
        ASSERT_GT(client.send(message.data(), message.size(), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0,
                              host.peer.getGuid(), false),
                  0u);
    client.shutDown(500);

    // Back at once with the same identity: it is taken in, not refused as already connected.
    clientReceived.packets.clear();
    ASSERT_TRUE(connectTo(client, host.port()));
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&client, &clientReceived}},
                          [&] { return !clientReceived.packets.empty(); }));
    EXPECT_EQ(clientReceived.ids(), std::vector<uint8_t>{NET_CONNECTION_REQUEST_ACCEPTED});
    std::vector<uint8_t> reports;
    for (uint8_t id : host.received.ids())
        if (id < NET_FIRST_USER_ID)
            reports.push_back(id);
    EXPECT_EQ(reports, (std::vector<uint8_t>{NET_NEW_INCOMING_CONNECTION, NET_DISCONNECTION_NOTIFICATION,
                                             NET_NEW_INCOMING_CONNECTION}));
}

TEST(NetPeer, AConnectionNumberReachesThatConnectionAloneWhenItsSystemComesBack)
{
    HostedPeer host;
    NetPeer client;
    Received clientReceived;
    const auto connected = [&] {
        return has(host.received, NET_NEW_INCOMING_CONNECTION) && has(clientReceived, NET_CONNECTION_REQUEST_ACCEPTED);
    };
    ASSERT_TRUE(connectTo(client, host.port()));
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&client, &clientReceived}}, connected));
    const uint32_t first = host.received.packets.back().connection;
    client.shutDown(500);
    host.received.packets.clear();
    clientReceived.packets.clear();
    ASSERT_TRUE(connectTo(client, host.port()));
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&client, &clientReceived}}, connected));
    // The same system, through a connection of another number.
    EXPECT_EQ(host.received.ids(), (std::vector<uint8_t>{NET_DISCONNECTION_NOTIFICATION, NET_NEW_INCOMING_CONNECTION}));
    EXPECT_EQ(host.received.packets[0].connection, first);
    const uint32_t second = host.received.packets[1].connection;
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(host.received.packets[1].guid, client.getGuid());

    // Through the first number nothing is sent and nothing closed; through the second, or none,
    // both connections' messages reach the second, and a broadcast past the first reaches the
    // second while one past the second reaches nobody.
    const uint64_t guid = client.getGuid();
    const uint8_t stale[] = {191, 1};
    EXPECT_EQ(host.peer.send(stale, sizeof(stale), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, guid, false, first),
              0u);
    host.peer.closeConnection(guid, true, first);
    const uint8_t fresh[] = {191, 2};
    EXPECT_GT(host.peer.send(fresh, sizeof(fresh), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, guid, false, second),
              0u);
    EXPECT_GT(host.peer.send(fresh, sizeof(fresh), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, guid, false), 0u);
    EXPECT_EQ(host.peer.send(stale, sizeof(stale), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, guid, true, second),
              0u);
    EXPECT_GT(host.peer.send(fresh, sizeof(fresh), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, guid, true, first),
              0u);
    const uint8_t back[] = {191, 3};
    EXPECT_GT(client.send(back, sizeof(back), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, host.peer.getGuid(), false),
              0u);
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&client, &clientReceived}},
                          [&] { return clientReceived.packets.size() == 4 && host.received.packets.size() == 3; }));
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(clientReceived.packets[i].data, std::vector<uint8_t>(fresh, fresh + sizeof(fresh)));
    EXPECT_EQ(host.received.packets[2].data, std::vector<uint8_t>(back, back + sizeof(back)));
    EXPECT_EQ(host.received.packets[2].connection, second);
}

TEST(NetPeer, SendsAreRefusedWithoutATarget)
{
    HostedPeer host;
    const uint8_t message[] = {191};
    const uint8_t ours[] = {16};
    const std::vector<uint8_t> huge(NetPeer::MaxPacketSize + 1, 191);
    struct Case
    {
        const char* name;
        const uint8_t* data;
        size_t size;
        uint8_t channel;
        bool broadcast;
    };
    const Case cases[] = {
        {"no such system", message, 1, 0, false},
        {"channel 32", message, 1, 32, true},
        {"an id of the layer's own", ours, 1, 0, true},
        {"nothing", message, 0, 0, true},
        {"more than the largest packet", huge.data(), huge.size(), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host.peer.send(c.data, c.size, NET_HIGH_PRIORITY, NET_RELIABLE, c.channel, 42, c.broadcast), 0u);
    }
}

TEST(NetPeer, StartFailuresSayWhy)
{
    HostedPeer taken;
    NetPeer peer;
    String error;
    EXPECT_FALSE(peer.startHost(taken.port(), 4, "", error));
    EXPECT_FALSE(error.isEmpty());
    for (const char* address : {"", "no-such-host.invalid", "300.1.2.3"}) {
        SCOPED_TRACE(address);
        error = String();
        EXPECT_FALSE(peer.connect(address, 1234, "", 1, 10, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(peer.isActive());
    }
}

TEST(NetPeer, BroadcastReachesEveryConnectedSystemButTheTarget)
{
    HostedPeer host;
    NetPeer clients[3];
    Received received[3];
    for (NetPeer& client : clients)
        ASSERT_TRUE(connectTo(client, host.port()));
    std::vector<std::pair<NetPeer*, Received*>> all{{&host.peer, &host.received}};
    for (int i = 0; i < 3; ++i)
        all.push_back({&clients[i], &received[i]});
    ASSERT_TRUE(pumpUntil(all, [&] { return host.received.packets.size() == 3; }));

    const uint8_t message[] = {200, 7};
    EXPECT_GT(host.peer.send(message, 2, NET_IMMEDIATE_PRIORITY, NET_RELIABLE, 0, clients[1].getGuid(), true), 0u);
    ASSERT_TRUE(pumpUntil(all, [&] { return received[0].packets.size() == 2 && received[2].packets.size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pumpUntil(all, [] { return true; });
    EXPECT_EQ(received[0].packets[1].data[1], 7);
    EXPECT_EQ(received[2].packets[1].data[1], 7);
    EXPECT_EQ(received[1].packets.size(), 1u);
}

TEST(NetPeer, AClientPastTheLimitIsRefused)
{
    HostedPeer host(1);
    NetPeer first;
    NetPeer second;
    Received firstReceived;
    Received secondReceived;
    ASSERT_TRUE(connectTo(first, host.port()));
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&first, &firstReceived}},
                          [&] { return !firstReceived.packets.empty(); }));
    ASSERT_TRUE(connectTo(second, host.port()));
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&second, &secondReceived}},
                          [&] { return !secondReceived.packets.empty(); }));
    EXPECT_EQ(secondReceived.ids(), std::vector<uint8_t>{NET_NO_FREE_INCOMING_CONNECTIONS});
    EXPECT_EQ(host.received.ids(), std::vector<uint8_t>{NET_NEW_INCOMING_CONNECTION});
}

TEST(NetPeer, AClientThatVanishesIsReportedLost)
{
    HostedPeer host;
    // The handshake has this time too: more than a busy machine may pause the test's loop.
    host.peer.setTimeout(2000);
    auto client = std::make_unique<NetPeer>();
    Received clientReceived;
    ASSERT_TRUE(connectTo(*client, host.port()));
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {client.get(), &clientReceived}},
                          [&] { return !clientReceived.packets.empty(); }));
    // Destroyed without a goodbye: its socket just goes quiet.
    client.reset();
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}}, [&] { return host.received.packets.size() == 2; }));
    EXPECT_EQ(host.received.packets[1].data[0], NET_CONNECTION_LOST);
}

/// A UDP relay between a client and a host that keeps every datagram it forwards (as it
/// delivers it) or loses, and that can stop forwarding either way. Each datagram may take a
/// while on the way, as on a link between two machines.
class Relay
{
public:
    explicit Relay(uint16_t hostPort, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) : delay_(delay)
    {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
        socklen_t length = sizeof(local);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
        host_.sin_family = AF_INET;
        host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        host_.sin_port = htons(hostPort);
    }
    ~Relay() { ::close(socket_); }

    uint16_t port() const { return port_; }
    const std::vector<std::string>& datagrams() const { return datagrams_; }
    /// From now on what the host sends is held back: it never reaches the client.
    void holdHost() { holdingHost_ = true; }
    /// From now on what the client sends is lost on the way.
    void loseClient() { losingClient_ = true; }

    void forward()
    {
        char buffer[65536];
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        ssize_t size;
        while ((size = ::recvfrom(socket_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length)) >
               0) {
            const bool fromHost = from.sin_port == host_.sin_port;
            if (!fromHost)
                client_ = from;
            std::string bytes(buffer, static_cast<size_t>(size));
            if (fromHost ? holdingHost_ : losingClient_)
                datagrams_.push_back(std::move(bytes));
            else
                onTheWay_.push_back({std::chrono::steady_clock::now() + delay_, std::move(bytes), fromHost});
            length = sizeof(from);
        }
        const auto now = std::chrono::steady_clock::now();
        for (; !onTheWay_.empty() && onTheWay_.front().due <= now; onTheWay_.pop_front()) {
            const Datagram& datagram = onTheWay_.front();
            const sockaddr_in& to = datagram.fromHost ? client_ : host_;
            ::sendto(socket_, datagram.bytes.data(), datagram.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof(to));
            datagrams_.push_back(datagram.bytes);
        }
    }

private:
    int socket_ = -1;
    uint16_t port_ = 0;
    sockaddr_in host_{};
    sockaddr_in client_{};
    std::vector<std::string> datagrams_;
    struct Datagram
    {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
        bool fromHost = false;
    };
    std::chrono::milliseconds delay_;
    std::deque<Datagram> onTheWay_;
    bool holdingHost_ = false;
    bool losingClient_ = false;
};

/// A message of about a kilobyte whose first bytes mark it, so that it can be found in the
/// datagrams that carried it.
std::vector<uint8_t> markedMessage(uint8_t index)
{
    std::vector<uint8_t> message(1000, 0);
    message[0] = 191;
    message[1] = 0xA5;
    message[2] = 0x5A;
    message[3] = index;
    return message;
}

TEST(NetPeer, WhatIsSentJustBeforeACloseArrivesBeforeTheGoodbye)
{
    // A host kicks a client with its reason, a client says its last words and closes, or it
    // shuts down, at once: however its messages were sent.
    enum Closer
    {
        HostCloses,
        ClientCloses,
        ClientShutsDown,
    };
    const std::pair<Closer, const char*> closers[] = {{HostCloses, "the host kicks"},
                                                      {ClientCloses, "the client leaves"},
                                                      {ClientShutsDown, "the client shuts down"}};
    const std::pair<NetReliability, const char*> reliabilities[] = {{NET_UNRELIABLE, "unreliable"},
                                                                    {NET_UNRELIABLE_SEQUENCED, "unreliable sequenced"},
                                                                    {NET_RELIABLE, "reliable"},
                                                                    {NET_RELIABLE_ORDERED, "reliable ordered"},
                                                                    {NET_RELIABLE_SEQUENCED, "reliable sequenced"}};
    const std::pair<NetPriority, const char*> priorities[] = {{NET_IMMEDIATE_PRIORITY, "immediate"},
                                                              {NET_HIGH_PRIORITY, "high"},
                                                              {NET_MEDIUM_PRIORITY, "medium"},
                                                              {NET_LOW_PRIORITY, "low"}};
    constexpr uint8_t count = 21;
    for (const auto& [closer, closerName] : closers)
        for (const auto& [reliability, reliabilityName] : reliabilities)
            for (const auto& [priority, priorityName] : priorities) {
                SCOPED_TRACE(std::string(closerName) + ", " + reliabilityName + " at " + priorityName + " priority");
                HostedPeer host;
                Relay relay(host.port());
                NetPeer client;
                Received clientReceived;
                ASSERT_TRUE(connectTo(client, relay.port()));
                ASSERT_TRUE(pumpUntil(
                    {{&host.peer, &host.received}, {&client, &clientReceived}},
                    [&] { return has(host.received, NET_NEW_INCOMING_CONNECTION) && !clientReceived.packets.empty(); },
                    [&] { relay.forward(); }));
                NetPeer& sender = closer == HostCloses ? host.peer : client;
                const uint64_t other = closer == HostCloses ? client.getGuid() : host.peer.getGuid();
                Received& heard = closer == HostCloses ? clientReceived : host.received;
                heard.packets.clear();
                // Twenty queued before the last, the reason; none acknowledged when the close comes.
                for (uint8_t i = 0; i < count; ++i) {
                    const std::vector<uint8_t> message = markedMessage(i);
                    ASSERT_GT(sender.send(message.data(), message.size(), priority, reliability, 0, other, false), 0u);
                }
                // A peer that shuts down waits for the goodbye's answer while the host is pumped.
                std::thread leaving;
                std::vector<std::pair<NetPeer*, Received*>> pumped{{&host.peer, &host.received}};
                if (closer == ClientShutsDown) {
                    leaving = std::thread([&client] { client.shutDown(30000); });
                } else {
                    sender.closeConnection(other, true);
                    pumped.push_back({&client, &clientReceived});
                }
                const bool heardGoodbye = pumpUntil(
                    pumped, [&] { return has(heard, NET_DISCONNECTION_NOTIFICATION); }, [&] { relay.forward(); });
                if (leaving.joinable())
                    leaving.join();
                ASSERT_TRUE(heardGoodbye);

                // Every message that left arrives, before the goodbye. ENet's throttle may keep
                // unreliable ones back on a connection whose round trips grew; never reliable ones.
                std::vector<uint8_t> left;
                for (uint8_t i = 0; i < count; ++i) {
                    const std::vector<uint8_t> message = markedMessage(i);
                    const std::string mark(message.begin(), message.begin() + 4);
                    if (std::any_of(relay.datagrams().begin(), relay.datagrams().end(),
                                    [&](const std::string& datagram) {
                                        return datagram.find(mark) != std::string::npos;
                                    }))
                        left.push_back(i);
                }
                if (reliability >= NET_RELIABLE) {
                    EXPECT_EQ(left.size(), count);
                }
                std::vector<uint8_t> arrived;
                for (const NetPacket& packet : heard.packets)
                    arrived.push_back(packet.data[0] == 191 && packet.data.size() == 1000 ? packet.data[3]
                                                                                          : packet.data[0]);
                left.push_back(NET_DISCONNECTION_NOTIFICATION);
                EXPECT_EQ(arrived, left);
            }
}

TEST(NetPeer, PasswordsAreCheckedWithoutEverTravelling)
{
    const std::string password = "correct horse battery staple";
    struct Case
    {
        const char* name;
        std::string given;
        uint8_t clientReport;
    };
    const Case cases[] = {
        {"right password", password, NET_CONNECTION_REQUEST_ACCEPTED},
        {"wrong password", "correct horse battery stapler", NET_INVALID_PASSWORD},
        {"no password", "", NET_INVALID_PASSWORD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedPeer host(4, password.c_str());
        Relay relay(host.port());
        NetPeer client;
        Received clientReceived;
        ASSERT_TRUE(connectTo(client, relay.port(), c.given.c_str()));
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}, {&client, &clientReceived}}, [&] { return !clientReceived.packets.empty(); },
            [&] { relay.forward(); }));
        EXPECT_EQ(clientReceived.ids(), std::vector<uint8_t>{c.clientReport});
        EXPECT_EQ(has(host.received, NET_NEW_INCOMING_CONNECTION), c.clientReport == NET_CONNECTION_REQUEST_ACCEPTED);
        EXPECT_GE(relay.datagrams().size(), 4u);
        for (const std::string& datagram : relay.datagrams()) {
            EXPECT_EQ(datagram.find(password.substr(0, 8)), std::string::npos);
            if (!c.given.empty()) {
                EXPECT_EQ(datagram.find(c.given.substr(0, 8)), std::string::npos);
            }
        }
    }
}

/// A bare ENet client that speaks none of the handshake, from a loopback address of its own
/// when given one (the host limits what one address may have waiting).
class RawClient
{
public:
    explicit RawClient(uint16_t port, const char* from = nullptr)
    {
        ENetAddress local{};
        if (from != nullptr)
            enet_address_set_host(&local, from);
        host_ = enet_host_create(from != nullptr ? &local : nullptr, 1, NetPeer::ChannelCount, 0, 0);
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        peer_ = enet_host_connect(host_, &address, NetPeer::ChannelCount, 0);
    }
    ~RawClient() { enet_host_destroy(host_); }

    bool service()
    {
        ENetEvent event;
        bool connected = false;
        while (enet_host_service(host_, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                received.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
            connected |= event.type == ENET_EVENT_TYPE_CONNECT;
            goodbye |= event.type == ENET_EVENT_TYPE_DISCONNECT;
        }
        return connected;
    }
    /// Sends what is queued (the connect request, at first) without reading what came back.
    void flush() { enet_host_flush(host_); }
    void send(const std::vector<uint8_t>& bytes)
    {
        enet_peer_send(peer_, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host_);
    }

    /// Every reliable packet sent has been acknowledged.
    bool delivered() const
    {
        return enet_list_empty(&peer_->sentReliableCommands) && enet_list_empty(&peer_->outgoingCommands);
    }

    /// Every packet the host sent it, in order.
    std::vector<std::vector<uint8_t>> received;
    /// The host let the connection go.
    bool goodbye = false;

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
};

/// A bare ENet host on loopback that speaks only what a test has it say: the other side of a
/// client's handshake.
class BareHost
{
public:
    BareHost()
    {
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        host_ = enet_host_create(&address, 4, NetPeer::ChannelCount, 0, 0);
        EXPECT_NE(host_, nullptr);
    }
    ~BareHost()
    {
        if (host_ != nullptr)
            enet_host_destroy(host_);
    }
    BareHost(const BareHost&) = delete;
    BareHost& operator=(const BareHost&) = delete;

    bool started() const { return host_ != nullptr; }
    uint16_t port() const { return host_->address.port; }

    /// Hands each waiting event to the handler (a received packet is let go after it), then
    /// sends what the handler queued.
    void service(const std::function<void(const ENetEvent&)>& handle)
    {
        ENetEvent event;
        while (enet_host_service(host_, &event, 0) > 0) {
            handle(event);
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
        enet_host_flush(host_);
    }
    static void send(ENetPeer* peer, const std::vector<uint8_t>& bytes)
    {
        enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    /// A host's challenge, with an identity and a nonce of sevens.
    static void challenge(ENetPeer* peer)
    {
        std::vector<uint8_t> bytes(1 + 8 + 32, 7);
        bytes[0] = 120;
        send(peer, bytes);
    }

private:
    ENetHost* host_ = nullptr;
};

TEST(NetPeer, HostilePacketsEndAsLogLines)
{
    HostedPeer host;
    // Plain UDP noise at the port: ENet throws it away before it is a packet.
    {
        int noise = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(host.port());
        std::mt19937 random(37);
        for (int i = 0; i < 200; ++i) {
            std::vector<uint8_t> bytes(1 + random() % 1400);
            for (uint8_t& byte : bytes)
                byte = static_cast<uint8_t>(random());
            ::sendto(noise, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        }
        ::close(noise);
    }

    LogCapture log;
    RawClient raw(host.port());
    bool connected = false;
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return connected; }, [&] { connected |= raw.service(); }));
    const std::vector<std::vector<uint8_t>> hostile = {
        {191, 1, 2, 3}, // a message before the handshake
        {5, 0xFF},      // an id nobody uses
        {121, 1, 2},    // a truncated answer
        {16},           // a report of the layer's own, forged
    };
    for (const std::vector<uint8_t>& bytes : hostile)
        raw.send(bytes);
    // Acknowledged means the host has taken them in; a few more pumps hand them out.
    int after = 0;
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return raw.delivered() && ++after > 5; }, [&] { raw.service(); }));
    const std::string& text = log.text();
    EXPECT_NE(text.find("which has not completed the handshake"), std::string::npos) << text;
    EXPECT_NE(text.find("NetPeer: Dropped a packet with id 5 from 127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("NetPeer: Dropped a packet with id 121 from"), std::string::npos) << text;
    EXPECT_NE(text.find("NetPeer: Dropped a packet with id 16 from"), std::string::npos) << text;
    // Nothing of it reached the user.
    EXPECT_TRUE(host.received.packets.empty());
}

std::string loopback(size_t index)
{
    return "127.0.0." + std::to_string(2 + index);
}

/// Raw clients connected to the host's port that never say a word of the handshake, each from
/// an address of its own or all from one.
std::vector<std::unique_ptr<RawClient>> silentClients(HostedPeer& host, size_t count, bool oneAddress)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (size_t i = 0; i < count; ++i)
        clients.push_back(std::make_unique<RawClient>(host.port(), loopback(oneAddress ? 0 : i).c_str()));
    // Connected; one address gets four places for handshakes.
    const size_t expected = oneAddress ? std::min<size_t>(count, 4) : count;
    size_t settled = 0;
    pumpUntil(
        {{&host.peer, &host.received}}, [&] { return settled >= expected; },
        [&] {
            for (auto& client : clients)
                settled += client->service() ? 1 : 0;
        });
    return clients;
}

TEST(NetPeer, ClientsThatNeverAnswerDoNotKeepOneThatDoesOut)
{
    // Fewer silent clients than the host takes, more than its places, and many from one address.
    const std::pair<size_t, bool> cases[] = {{5, false}, {30, false}, {12, true}};
    for (const auto& [silent, oneAddress] : cases) {
        SCOPED_TRACE(std::to_string(silent) + (oneAddress ? " from one address" : ""));
        LogCapture log;
        HostedPeer host(4);
        auto clients = silentClients(host, silent, oneAddress);
        NetPeer client;
        Received clientReceived;
        ASSERT_TRUE(connectTo(client, host.port()));
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}, {&client, &clientReceived}}, [&] { return !clientReceived.packets.empty(); },
            [&] {
                for (auto& raw : clients)
                    raw->service();
            }));
        EXPECT_EQ(clientReceived.ids(), std::vector<uint8_t>{NET_CONNECTION_REQUEST_ACCEPTED});
        EXPECT_EQ(host.received.ids(), std::vector<uint8_t>{NET_NEW_INCOMING_CONNECTION});
    }
}

/// Answers the host's challenge as the given identity, with any code: enough without a password.
void answerAs(RawClient& raw, uint64_t guid)
{
    HandshakeAnswer answer;
    answer.guid = guid;
    raw.send(writeAnswer(answer));
}

TEST(NetPeer, AClosedSystemThatTakesNothingIsDroppedAfterADeadline)
{
    LogCapture log;
    HostedPeer host;
    // ENet's own time-out comes long after the close's deadline.
    host.peer.setTimeout(60000);
    RawClient raw(host.port());
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return !raw.received.empty(); }, [&] { raw.service(); }));
    answerAs(raw, 77);
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return has(host.received, NET_NEW_INCOMING_CONNECTION); },
        [&] { raw.service(); }));
    const uint8_t reason[] = {191, 1, 2, 3};
    ASSERT_GT(host.peer.send(reason, sizeof(reason), NET_MEDIUM_PRIORITY, NET_RELIABLE_ORDERED, 0, 77, false), 0u);
    host.peer.closeConnection(77, true);
    // The raw client is not serviced any more: it acknowledges nothing.
    pumpFor(std::chrono::seconds(7), {{&host.peer, &host.received}}, nullptr);
    EXPECT_NE(log.text().find("WARNING - NetPeer: Dropped 127.0.0.1:"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(", which did not take in time what was sent before the goodbye\n"), std::string::npos)
        << log.text();
    // Nothing is reported of a connection this side closed.
    EXPECT_EQ(host.received.ids(), std::vector<uint8_t>{NET_NEW_INCOMING_CONNECTION});
}

TEST(NetPeer, HandshakesThatTakeTheirTimeAllGetInWhileTheHostHasRoom)
{
    // More clients than the places kept for handshakes, each from an address of its own, answer
    // only once all have been challenged.
    HostedPeer host(32);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (size_t i = 0; i < 24; ++i)
        clients.push_back(std::make_unique<RawClient>(host.port(), loopback(i).c_str()));
    const auto serviceAll = [&] {
        for (auto& client : clients)
            client->service();
    };
    const auto allHave = [&](size_t packets) {
        return std::all_of(clients.begin(), clients.end(), [&](auto& c) { return c->received.size() >= packets; });
    };
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return allHave(1); }, serviceAll));
    for (size_t i = 0; i < clients.size(); ++i)
        answerAs(*clients[i], 1000 + i);
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return allHave(2); }, serviceAll));
    for (const auto& client : clients) {
        EXPECT_EQ(client->received[1], std::vector<uint8_t>{122});
    }
    EXPECT_EQ(host.received.ids(), std::vector<uint8_t>(clients.size(), NET_NEW_INCOMING_CONNECTION));
}

TEST(NetPeer, PlayersBehindOneAddressWhoseAnswersTakeAWhileAllGetIn)
{
    // Six players behind one address ask within a few pumps of the host, before any hears back.
    HostedPeer host(8);
    std::vector<std::unique_ptr<RawClient>> players;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            players.push_back(std::make_unique<RawClient>(host.port(), "127.0.0.9"));
            players.back()->flush();
        }
        pumpFor(std::chrono::milliseconds(50), {{&host.peer, &host.received}}, nullptr);
    }
    std::vector<bool> answered(players.size(), false);
    const auto play = [&] {
        for (size_t i = 0; i < players.size(); ++i) {
            players[i]->service();
            if (!players[i]->received.empty() && !answered[i]) {
                answerAs(*players[i], 2000 + i);
                answered[i] = true;
            }
        }
    };
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return host.received.packets.size() == players.size(); }, play));
    EXPECT_EQ(host.received.ids(), std::vector<uint8_t>(players.size(), NET_NEW_INCOMING_CONNECTION));
}

TEST(NetPeer, AnUnansweredHandshakeRunsOutOnBothSides)
{
    // A client that never answers the challenge is dropped by the host.
    {
        LogCapture log;
        HostedPeer host;
        host.peer.setTimeout(300);
        RawClient raw(host.port());
        pumpFor(std::chrono::milliseconds(1500), {{&host.peer, &host.received}}, [&] { raw.service(); });
        EXPECT_NE(log.text().find("WARNING - NetPeer: Dropped 127.0.0.1:"), std::string::npos) << log.text();
        EXPECT_NE(log.text().find(", which did not answer the handshake in time\n"), std::string::npos) << log.text();
        EXPECT_TRUE(host.received.packets.empty());
    }
    // A host that never sends the challenge: the client's attempt fails.
    {
        LogCapture log;
        BareHost silentHost;
        ASSERT_TRUE(silentHost.started());
        NetPeer client;
        client.setTimeout(300);
        Received clientReceived;
        ASSERT_TRUE(connectTo(client, silentHost.port()));
        ASSERT_TRUE(pumpUntil(
            {{&client, &clientReceived}}, [&] { return !clientReceived.packets.empty(); },
            [&] { silentHost.service([](const ENetEvent&) {}); }));
        EXPECT_EQ(clientReceived.ids(), std::vector<uint8_t>{NET_CONNECTION_ATTEMPT_FAILED});
        EXPECT_NE(log.text().find("did not complete the handshake in time"), std::string::npos) << log.text();
    }
}

TEST(NetPeer, AClientClaimingTheUnassignedIdentityIsRefused)
{
    LogCapture log;
    HostedPeer host;
    RawClient raw(host.port());
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return !raw.received.empty(); }, [&] { raw.service(); }));
    ASSERT_EQ(raw.received[0].size(), 41u);
    // The answer of a client whose identity is all ones; any code passes without a password.
    HandshakeAnswer answer;
    answer.guid = UnassignedNetGuid;
    answer.mac.fill(0xFF);
    raw.send(writeAnswer(answer));
    int after = 0;
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return raw.delivered() && ++after > 5; }, [&] { raw.service(); }));
    EXPECT_NE(log.text().find("WARNING - NetPeer: Refused 127.0.0.1:"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(": it claims the reserved identity\n"), std::string::npos) << log.text();
    EXPECT_TRUE(host.received.packets.empty());
    // A send to nobody reaches nobody.
    const uint8_t message[] = {191};
    EXPECT_EQ(host.peer.send(message, 1, NET_HIGH_PRIORITY, NET_RELIABLE, 0, UnassignedNetGuid, false), 0u);
}

TEST(NetPeer, AClientOfAnotherVersionOfTheHandshakeIsRefusedAtOnce)
{
    // Answers that begin as every version does (id, identity, the password's proof) and are of
    // another size: the one from before the retry key, which knows only the refusals it had
    // (a full host is the plain one), the one that briefly carried a commitment, and a longer one.
    struct Case
    {
        size_t size;
        uint8_t refusal;
    };
    const Case cases[] = {{HandshakeAnswer::FormerBytes, 124}, {73, 126}, {HandshakeAnswer::Bytes + 64, 126}};
    const std::string password = "open sesame";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        LogCapture log;
        HostedPeer host(4, password.c_str());
        RawClient raw(host.port());
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}}, [&] { return !raw.received.empty(); }, [&] { raw.service(); }));
        const std::vector<uint8_t> challenge = raw.received[0];
        ASSERT_EQ(challenge.size(), 41u);
        std::vector<uint8_t> answer(c.size, 0);
        answer[0] = HandshakeAnswer::Id;
        answer[8] = 42;
        crypto_auth_hmacsha256_state state;
        crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(password.data()), password.size());
        crypto_auth_hmacsha256_update(&state, challenge.data() + 9, 32);
        crypto_auth_hmacsha256_final(&state, answer.data() + 9);
        raw.send(answer);
        // Only a refusal sends anything: a handshake that runs out is dropped without a word.
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}}, [&] { return raw.goodbye; }, [&] { raw.service(); }));
        EXPECT_EQ(raw.received.size(), 2u);
        EXPECT_EQ(raw.received.back(), std::vector<uint8_t>{c.refusal});
        const std::string& text = log.text();
        const size_t at = text.find("WARNING - NetPeer: Refused 127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_TRUE(text.substr(at, text.find('\n', at) - at).ends_with(": it speaks another version of the handshake"))
            << text;
        EXPECT_TRUE(host.received.packets.empty());
    }
}

TEST(NetPeer, AFloodOfHostilePacketsLogsAtABoundedRate)
{
    HostedPeer host;
    LogCapture log;
    RawClient raw(host.port());
    bool connected = false;
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return connected; }, [&] { connected |= raw.service(); }));
    for (int i = 0; i < 2000; ++i)
        raw.send({5, 0xFF});
    int after = 0;
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return raw.delivered() && ++after > 5; }, [&] { raw.service(); }));
    // A second later one more line is due; it counts those held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    raw.send({5, 0xFF});
    after = 0;
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return raw.delivered() && ++after > 5; }, [&] { raw.service(); }));
    const std::string text = log.text();
    const std::string line = "NetPeer: Dropped a packet with id 5 from";
    size_t lines = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++lines;
    // A short burst got through, then the one line that says how many were held back.
    EXPECT_GE(lines, 2u);
    EXPECT_LE(lines, 20u) << text;
    EXPECT_NE(text.find(" more lines about this system were left out)\n"), std::string::npos) << text;
    EXPECT_TRUE(host.received.packets.empty());
}

TEST(NetPeer, HalfOpenConnectRequestsDoNotKeepAClientOut)
{
    // Rounds of requests every two seconds: nine from one address, or one from each of forty.
    const std::pair<int, int> cases[] = {{1, 9}, {40, 1}};
    for (const auto& [addresses, perAddress] : cases) {
        SCOPED_TRACE(std::to_string(addresses) + " addresses");
        LogCapture log;
        HostedPeer host(4);
        std::vector<std::unique_ptr<HalfOpenRequests>> squatters;
        for (int i = 0; i < addresses; ++i)
            squatters.push_back(std::make_unique<HalfOpenRequests>(host.port(), loopback(static_cast<size_t>(i))));
        auto nextRound = std::chrono::steady_clock::now();
        int rounds = 0;
        const auto squat = [&] {
            if (std::chrono::steady_clock::now() < nextRound)
                return;
            for (auto& squatter : squatters)
                squatter->send(perAddress);
            nextRound += std::chrono::seconds(2);
            ++rounds;
        };
        const auto start = std::chrono::steady_clock::now();
        pumpFor(std::chrono::milliseconds(300), {{&host.peer, &host.received}}, squat);

        NetPeer client;
        Received clientReceived;
        ASSERT_TRUE(connectTo(client, host.port()));
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}, {&client, &clientReceived}},
            [&] { return !clientReceived.packets.empty() && rounds >= 3; }, squat));
        EXPECT_EQ(clientReceived.ids(), std::vector<uint8_t>{NET_CONNECTION_REQUEST_ACCEPTED});
        EXPECT_EQ(host.received.ids(), std::vector<uint8_t>{NET_NEW_INCOMING_CONNECTION});
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                                 .count();
        // The host says that it sheds them, in one line per ten seconds.
        const std::string& text = log.text();
        EXPECT_NE(text.find("WARNING - NetPeer: Shed 1 connection still in a handshake, to keep room for others "
                            "(the last from 127.0.0."),
                  std::string::npos)
            << text;
        EXPECT_LE(occurrences(text, "NetPeer: Shed "), static_cast<size_t>(1 + seconds / 10)) << text;
    }
}

TEST(NetPeer, AFloodOfForgedConnectRequestsDoesNotKeepAClientOut)
{
    // Requests that never acknowledge, so their source may be forged: many a second from many
    // other addresses (more than a thousand in all while the client waits), or a few a second
    // from the client's own.
    struct Case
    {
        const char* name;
        uint32_t addresses;
        bool clientsOwn;
        uint32_t perSecond;
    };
    const Case cases[] = {
        {"from 64 other addresses", 64, false, 10000},
        {"from 400 other addresses", 400, false, 20000},
        {"from 1,000 other addresses", 1000, false, 20000},
        {"from the client's address", 1, true, 50},
    };
    // A host whose socket overflows loses the client's packets with the forged ones, which no
    // places mend: the floods hold back while the host's socket has a backlog (a busy machine
    // slows the host down), and come at half the rates above, at a quarter in the sanitizer
    // builds, which take fewer requests a second.
#if defined(QALDER_ASAN) || defined(QALDER_TSAN)
    constexpr uint32_t rateDivisor = 4;
#else
    constexpr uint32_t rateDivisor = 2;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        HostedPeer host(4);
        auto flood = c.clientsOwn
                         ? std::make_unique<test::ConnectFlood>(host.port(), std::vector<std::string>{"127.0.0.1"},
                                                                c.perSecond / rateDivisor)
                         : std::make_unique<test::ConnectFlood>(host.port(), c.addresses, c.perSecond / rateDivisor);
        // A second's worth at the flood's rate, however long the host takes to read it: enough
        // to take every place the flood may have.
        const uint64_t filling = c.perSecond / rateDivisor;
        ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}}, [&] { return flood->sent() >= filling; }));
        const uint64_t dropsBefore = test::udpBacklog(host.port()).value_or(test::SocketBacklog{}).drops;

        // The client gives up after five seconds. Both sides are pumped every 10 ms, as the
        // engine's receive thread does, so that the client's acknowledgement takes its time.
        NetPeer client;
        Received clientReceived;
        String error;
        ASSERT_TRUE(client.connect("127.0.0.1", host.port(), "", 10, 500, error)) << error.c_str();
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}, {&client, &clientReceived}}, [&] { return !clientReceived.packets.empty(); },
            nullptr, std::chrono::milliseconds(10)));
        EXPECT_EQ(clientReceived.ids(), std::vector<uint8_t>{NET_CONNECTION_REQUEST_ACCEPTED})
            << "the host's socket dropped "
            << test::udpBacklog(host.port()).value_or(test::SocketBacklog{}).drops - dropsBefore
            << " datagrams meanwhile; the flood sent " << flood->sent();
        EXPECT_EQ(host.received.ids(), std::vector<uint8_t>{NET_NEW_INCOMING_CONNECTION});

        // Once the flood is over and its places have run out, the client still talks both ways.
        flood.reset();
        pumpFor(std::chrono::milliseconds(2500), {{&host.peer, &host.received}, {&client, &clientReceived}}, nullptr);
        const uint8_t message[] = {191, 9};
        EXPECT_GT(host.peer.send(message, sizeof(message), NET_MEDIUM_PRIORITY, NET_RELIABLE, 0, client.getGuid(),
                                 false),
                  0u);
        EXPECT_GT(client.send(message, sizeof(message), NET_MEDIUM_PRIORITY, NET_RELIABLE, 0, host.peer.getGuid(),
                              false),
                  0u);
        ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&client, &clientReceived}},
                              [&] { return host.received.packets.size() == 2 && clientReceived.packets.size() == 2; }));
        // The flood reached the host: it shed requests to make room.
        EXPECT_NE(log.text().find("NetPeer: Shed "), std::string::npos);
    }
}

// The owner has taken its acceptance, though it has sent nothing: another system that proves
// itself under its identity cannot push it out.
TEST(NetPeer, ASecondConnectionClaimingAConnectedIdentityIsRefused)
{
    HostedPeer host;
    NetPeer owner;
    Received ownerReceived;
    ASSERT_TRUE(connectTo(owner, host.port()));
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&owner, &ownerReceived}},
                          [&] { return !ownerReceived.packets.empty(); }));

    LogCapture log;
    RawClient impostor(host.port());
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}, {&owner, &ownerReceived}}, [&] { return !impostor.received.empty(); },
        [&] { impostor.service(); }));
    answerAs(impostor, owner.getGuid());
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}, {&owner, &ownerReceived}}, [&] { return impostor.received.size() >= 2; },
        [&] { impostor.service(); }));
    // Refused as already connected: the first keeps the identity.
    EXPECT_EQ(impostor.received[1], std::vector<uint8_t>{125});
    EXPECT_EQ(host.received.ids(), std::vector<uint8_t>{NET_NEW_INCOMING_CONNECTION});
    EXPECT_NE(log.text().find("WARNING - NetPeer: Refused 127.0.0.1:"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(": its identity is already connected\n"), std::string::npos) << log.text();

    // What the host sends the identity reaches its owner alone.
    const uint8_t message[] = {191, 7};
    EXPECT_GT(host.peer.send(message, sizeof(message), NET_HIGH_PRIORITY, NET_RELIABLE_ORDERED, 0, owner.getGuid(),
                             false),
              0u);
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}, {&owner, &ownerReceived}}, [&] { return ownerReceived.packets.size() == 2; },
        [&] { impostor.service(); }));
    EXPECT_EQ(ownerReceived.packets[1].data, std::vector<uint8_t>(message, message + sizeof(message)));
    EXPECT_EQ(impostor.received.size(), 2u);
    // The owner stays connected: closing the identity drops it, and nobody else.
    host.peer.closeConnection(owner.getGuid(), true);
    ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&owner, &ownerReceived}},
                          [&] { return ownerReceived.packets.size() == 3; }));
    EXPECT_EQ(ownerReceived.packets[2].data[0], NET_DISCONNECTION_NOTIFICATION);
}

// A host accepts a client, but its acceptance is held back on the way until the client's
// handshake runs out; the client tries again at once under the same identity. The retry gets
// in on its first try, whether the first attempt's goodbye reached the host or was lost too,
// and on a host whose only place the first attempt holds; the host reports the first
// connection gone before the second comes.
TEST(NetPeer, ARetryOfAHandshakeGivenUpGetsInOnItsFirstTry)
{
    struct Case
    {
        const char* name;
        bool goodbyeLost;
        uint32_t places;
    };
    const Case cases[] = {
        {"its goodbye reaches the host", false, 4},
        {"its goodbye is lost", true, 4},
        {"its goodbye is lost, on a full host", true, 1},
    };
    const char* password = "open sesame";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedPeer host(c.places, password);
        // The host's own time-out cannot be what lets the first connection go.
        host.peer.setTimeout(60000);
        Relay relay(host.port());
        NetPeer client;
        client.setTimeout(500);
        Received clientReceived;
        ASSERT_TRUE(connectTo(client, relay.port(), password));
        // The acceptance goes out in the host's pump that reports the connection: it is held.
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}, {&client, &clientReceived}},
            [&] { return has(host.received, NET_NEW_INCOMING_CONNECTION); },
            [&] {
                if (has(host.received, NET_NEW_INCOMING_CONNECTION)) {
                    relay.holdHost();
                    if (c.goodbyeLost)
                        relay.loseClient();
                }
                relay.forward();
            }));
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}, {&client, &clientReceived}}, [&] { return !clientReceived.packets.empty(); },
            [&] { relay.forward(); }));
        ASSERT_EQ(clientReceived.ids(), std::vector<uint8_t>{NET_CONNECTION_ATTEMPT_FAILED});

        client.shutDown(0);
        clientReceived.packets.clear();
        ASSERT_TRUE(connectTo(client, host.port(), password));
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}, {&client, &clientReceived}}, [&] { return !clientReceived.packets.empty(); },
            [&] { relay.forward(); }));
        EXPECT_EQ(clientReceived.ids(), std::vector<uint8_t>{NET_CONNECTION_REQUEST_ACCEPTED});
        const uint8_t gone = c.goodbyeLost ? NET_CONNECTION_LOST : NET_DISCONNECTION_NOTIFICATION;
        ASSERT_EQ(host.received.ids(),
                  (std::vector<uint8_t>{NET_NEW_INCOMING_CONNECTION, gone, NET_NEW_INCOMING_CONNECTION}));
        for (const NetPacket& packet : host.received.packets)
            EXPECT_EQ(packet.guid, client.getGuid());
        EXPECT_EQ(host.received.packets[1].connection, host.received.packets[0].connection);
        EXPECT_NE(host.received.packets[2].connection, host.received.packets[0].connection);

        // The retry's connection carries what the host sends the identity.
        const uint8_t message[] = {191, 7};
        EXPECT_GT(host.peer.send(message, sizeof(message), NET_HIGH_PRIORITY, NET_RELIABLE_ORDERED, 0, client.getGuid(),
                                 false),
                  0u);
        ASSERT_TRUE(pumpUntil({{&host.peer, &host.received}, {&client, &clientReceived}},
                              [&] { return clientReceived.packets.size() == 2; }));
        EXPECT_EQ(clientReceived.packets[1].data, std::vector<uint8_t>(message, message + sizeof(message)));
    }
}

/// A second party beside the host that knows the password and sees what reaches the host: for
/// each answer it sees, it connects at once under that answer's identity, with its key and
/// signature, and a proof of the password for its own challenge.
class Observer
{
public:
    Observer(uint16_t hostPort, std::string password) : hostPort_(hostPort), password_(std::move(password)) {}

    /// Reads the answers among the datagrams the relay forwarded (or lost).
    void watch(const Relay& relay, uint64_t guid)
    {
        for (const std::string& datagram : relay.datagrams()) {
            // An answer's id and identity, behind the two bytes of ENet's length of the packet.
            std::string marker(1, static_cast<char>(HandshakeAnswer::Id));
            for (int shift = 56; shift >= 0; shift -= 8)
                marker += static_cast<char>(static_cast<uint8_t>(guid >> shift));
            const size_t at = datagram.find(marker);
            if (at == std::string::npos || at < 2)
                continue;
            const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.data());
            const size_t length = static_cast<size_t>(bytes[at - 2]) << 8 | bytes[at - 1];
            if (at + length > datagram.size())
                continue;
            // Seen before: ENet sends an answer again until the host's acknowledgement reaches
            // the client.
            const std::optional<HandshakeAnswer> answer = readAnswer(bytes + at, length);
            if (answer && std::none_of(attempts_.begin(), attempts_.end(), [&](const Attempt& attempt) {
                    return writeAnswer(attempt.seen) == writeAnswer(*answer);
                }))
                attempts_.push_back({*answer, std::make_unique<RawClient>(hostPort_, "127.0.0.20"), false});
        }
    }
    void service()
    {
        for (Attempt& attempt : attempts_) {
            attempt.raw->service();
            if (attempt.answered || attempt.raw->received.empty())
                continue;
            // Its own proof of the password for the nonce of its own challenge.
            const std::vector<uint8_t>& challenge = attempt.raw->received[0];
            if (challenge.size() < 1 + 8)
                continue;
            HandshakeAnswer answer = attempt.seen;
            crypto_auth_hmacsha256_state state;
            crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(password_.data()),
                                        password_.size());
            crypto_auth_hmacsha256_update(&state, challenge.data() + 1 + 8, challenge.size() - 1 - 8);
            crypto_auth_hmacsha256_final(&state, answer.mac.data());
            attempt.raw->send(writeAnswer(answer));
            attempt.answered = true;
        }
    }
    /// Answers seen, and the host's word to each connection made with them (empty while none came).
    size_t seen() const { return attempts_.size(); }
    std::vector<uint8_t> replies() const
    {
        std::vector<uint8_t> replies;
        for (const Attempt& attempt : attempts_)
            if (attempt.raw->received.size() >= 2)
                replies.push_back(attempt.raw->received[1].at(0));
        return replies;
    }

private:
    struct Attempt
    {
        HandshakeAnswer seen;
        std::unique_ptr<RawClient> raw;
        bool answered;
    };

    uint16_t hostPort_;
    std::string password_;
    std::vector<Attempt> attempts_;
};

/// The test below, through relays whose datagrams take `link` each way.
void refuseTheObserverThroughALink(std::chrono::milliseconds link)
{
    const char* password = "open sesame";
    HostedPeer host(4, password);
    // The host's own time-out cannot be what lets a held connection go.
    host.peer.setTimeout(60000);
    Observer observer(host.port(), password);
    NetPeer client;
    client.setTimeout(500);
    Received clientReceived;
    constexpr size_t attempts = 3;
    std::vector<std::unique_ptr<Relay>> relays;
    for (size_t attempt = 0; attempt < attempts; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
        const bool held = attempt + 1 < attempts;
        // A relay of its own per attempt: what the host still sends an earlier one goes nowhere.
        relays.push_back(std::make_unique<Relay>(host.port(), link));
        Relay& relay = *relays.back();
        client.shutDown(0);
        clientReceived.packets.clear();
        ASSERT_TRUE(connectTo(client, relay.port(), password));
        const auto acceptances = [&] {
            const std::vector<uint8_t> ids = host.received.ids();
            return std::count(ids.begin(), ids.end(), NET_NEW_INCOMING_CONNECTION);
        };
        const auto before = acceptances();
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}, {&client, &clientReceived}},
            [&] { return !clientReceived.packets.empty() && observer.replies().size() == attempt + 1; },
            [&] {
                if (held && acceptances() > before) {
                    relay.holdHost();
                    relay.loseClient();
                }
                relay.forward();
                observer.watch(relay, client.getGuid());
                observer.service();
            }));
        EXPECT_EQ(clientReceived.ids(),
                  std::vector<uint8_t>{held ? NET_CONNECTION_ATTEMPT_FAILED : NET_CONNECTION_REQUEST_ACCEPTED});
        ASSERT_EQ(observer.seen(), attempt + 1);
        EXPECT_EQ(observer.replies().back(), 125);
    }
    // Each retry replaced the connection before it; no other connection was made.
    EXPECT_EQ(host.received.ids(),
              (std::vector<uint8_t>{NET_NEW_INCOMING_CONNECTION, NET_CONNECTION_LOST, NET_NEW_INCOMING_CONNECTION,
                                    NET_CONNECTION_LOST, NET_NEW_INCOMING_CONNECTION}));
    for (const NetPacket& packet : host.received.packets)
        EXPECT_EQ(packet.guid, client.getGuid());

    // The last connection carries messages both ways, and stays.
    const uint8_t message[] = {191, 7};
    EXPECT_GT(host.peer.send(message, sizeof(message), NET_HIGH_PRIORITY, NET_RELIABLE_ORDERED, 0, client.getGuid(),
                             false),
              0u);
    EXPECT_GT(client.send(message, sizeof(message), NET_HIGH_PRIORITY, NET_RELIABLE_ORDERED, 0, host.peer.getGuid(),
                          false),
              0u);
    const auto forward = [&] { relays.back()->forward(); };
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}, {&client, &clientReceived}},
        [&] { return clientReceived.packets.size() == 2 && host.received.packets.size() == 6; }, forward));
    EXPECT_EQ(clientReceived.packets[1].data, std::vector<uint8_t>(message, message + sizeof(message)));
    EXPECT_EQ(host.received.packets[5].data, std::vector<uint8_t>(message, message + sizeof(message)));
    pumpFor(std::chrono::milliseconds(200), {{&host.peer, &host.received}, {&client, &clientReceived}}, forward);
    EXPECT_EQ(clientReceived.packets.size(), 2u);
    EXPECT_EQ(host.received.packets.size(), 6u);
}

// A client's acceptance is held back twice on the way (its goodbye lost too), so that the
// host holds its connection; its third attempt goes through. One who knows the password and
// sees every answer reach the host connects under the identity at once, with the answer's key
// and signature: the host refuses it each time as already connected, each retry of the client
// gets in on its first try, and the third connection keeps its session. Through links of 0
// and 30 ms.
TEST(NetPeer, OneWhoKnowsThePasswordAndSeesTheAnswersCannotTakeAJoiningClientsPlace)
{
    for (const int linkMs : {0, 30}) {
        SCOPED_TRACE(std::to_string(linkMs) + " ms on the way each way");
        refuseTheObserverThroughALink(std::chrono::milliseconds(linkMs));
    }
}

TEST(NetPeer, AClientRefusedOrLeftUnansweredHearsWhy)
{
    // A bare host that challenges, then refuses whatever the answer, or says nothing more, as
    // a host of the handshake before the retry key does with an answer it cannot read.
    struct Case
    {
        const char* name;
        std::optional<uint8_t> refusal;
        uint8_t report;
        const char* line;
    };
    const Case cases[] = {
        {"already connected", uint8_t{125}, NET_ALREADY_CONNECTED, nullptr},
        {"another version", uint8_t{126}, NET_NO_FREE_INCOMING_CONNECTIONS,
         " refused the connection: it speaks another version of the handshake\n"},
        {"no answer", std::nullopt, NET_CONNECTION_ATTEMPT_FAILED,
         " did not complete the handshake in time: it left the answer to its challenge unanswered, as a host of "
         "another version of the handshake does\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        BareHost bareHost;
        ASSERT_TRUE(bareHost.started());
        NetPeer client;
        // A refusal comes long before the handshake could run out.
        if (!c.refusal)
            client.setTimeout(3000);
        Received clientReceived;
        ASSERT_TRUE(connectTo(client, bareHost.port()));
        std::vector<size_t> answers;
        ASSERT_TRUE(pumpUntil(
            {{&client, &clientReceived}}, [&] { return !clientReceived.packets.empty(); },
            [&] {
                bareHost.service([&](const ENetEvent& event) {
                    if (event.type == ENET_EVENT_TYPE_CONNECT)
                        BareHost::challenge(event.peer);
                    if (event.type != ENET_EVENT_TYPE_RECEIVE)
                        return;
                    answers.push_back(event.packet->dataLength);
                    if (c.refusal)
                        BareHost::send(event.peer, {*c.refusal});
                });
            }));
        EXPECT_EQ(answers, std::vector<size_t>{HandshakeAnswer::Bytes});
        EXPECT_EQ(clientReceived.ids(), std::vector<uint8_t>{c.report});
        if (c.line != nullptr) {
            const std::string line = "WARNING - NetPeer: The host at 127.0.0.1:" + std::to_string(bareHost.port()) +
                                     c.line;
            EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
        }
        client.shutDown(0);
    }
}

TEST(NetPeer, MessagesThatOvertakeTheAcceptanceAreKeptUpToTheHostsOwnBound)
{
    struct Case
    {
        const char* name;
        size_t count;
        size_t bytes;
        size_t kept;
    };
    const Case cases[] = {
        // A level's state sent right after accepting, whose acceptance datagram was lost.
        {"a burst of small messages", 1000, 1000, 1000},
        // 16 MB, each message counted with 64 bytes beside it.
        {"more than the bound", 300, 65536, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // A bare host that challenges, then sends its messages ahead of the acceptance.
        BareHost bareHost;
        ASSERT_TRUE(bareHost.started());
        NetPeer client;
        Received clientReceived;
        ASSERT_TRUE(connectTo(client, bareHost.port()));
        auto serve = [&] {
            bareHost.service([&c](const ENetEvent& event) {
                if (event.type == ENET_EVENT_TYPE_CONNECT) {
                    BareHost::challenge(event.peer);
                } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    for (uint32_t i = 0; i < c.count; ++i) {
                        std::vector<uint8_t> message(c.bytes, 0);
                        message[0] = 200;
                        std::memcpy(&message[1], &i, sizeof i);
                        BareHost::send(event.peer, message);
                    }
                    BareHost::send(event.peer, {122});
                }
            });
        };
        ASSERT_TRUE(pumpUntil(
            {{&client, &clientReceived}}, [&] { return clientReceived.packets.size() >= c.kept + 1; }, serve))
            << clientReceived.packets.size() << " arrived\n"
            << log.text();
        // Whatever is still on its way past the bound is dropped.
        pumpFor(std::chrono::milliseconds(200), {{&client, &clientReceived}}, serve);
        ASSERT_EQ(clientReceived.packets.size(), c.kept + 1);
        EXPECT_EQ(clientReceived.packets[0].data[0], NET_CONNECTION_REQUEST_ACCEPTED);
        for (uint32_t i = 0; i < c.kept; ++i) {
            const NetPacket& packet = clientReceived.packets[i + 1];
            uint32_t index = 0;
            ASSERT_EQ(packet.data.size(), c.bytes);
            std::memcpy(&index, &packet.data[1], sizeof index);
            ASSERT_EQ(index, i) << "in order";
        }
        EXPECT_EQ(log.text().find("which has not completed the handshake") != std::string::npos, c.kept < c.count)
            << log.text();
        client.shutDown(0);
    }
}

TEST(NetPeer, AHostStillSendingAheadOfItsAcceptanceIsWaitedForAndOneThatStopsIsNot)
{
    // A level's state streaming in ahead of its acceptance: after the client's answer the host
    // sends a message every 150 ms, for longer than the handshake time of three seconds when it
    // accepts in the end. A busy machine may pause the test's loop for a second or more: the
    // messages come far more often than that.
    constexpr uint32_t handshakeMs = 3000;
    const auto interval = std::chrono::milliseconds(150);
    struct Case
    {
        const char* name;
        bool accepts;
        uint8_t messages;
    };
    const Case cases[] = {
        {"a host that accepts in the end", true, 25},
        {"a host that stops without accepting", false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        BareHost bareHost;
        ASSERT_TRUE(bareHost.started());
        NetPeer client;
        client.setTimeout(handshakeMs);
        Received clientReceived;
        ASSERT_TRUE(connectTo(client, bareHost.port()));
        ENetPeer* answered = nullptr;
        uint32_t sent = 0;
        auto last = std::chrono::steady_clock::now();
        auto serve = [&] {
            bareHost.service([&](const ENetEvent& event) {
                if (event.type == ENET_EVENT_TYPE_CONNECT)
                    BareHost::challenge(event.peer);
                else if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    answered = event.peer;
            });
            const auto now = std::chrono::steady_clock::now();
            if (answered == nullptr || sent > c.messages || now - last < interval)
                return;
            last = now;
            if (sent < c.messages)
                BareHost::send(answered, {200, static_cast<uint8_t>(sent)});
            else if (c.accepts)
                BareHost::send(answered, {122});
            ++sent;
        };
        ASSERT_TRUE(pumpUntil(
            {{&client, &clientReceived}}, [&] { return !clientReceived.packets.empty(); }, serve))
            << log.text();
        pumpFor(std::chrono::milliseconds(100), {{&client, &clientReceived}}, serve);
        if (c.accepts) {
            ASSERT_EQ(clientReceived.packets.size(), c.messages + 1u) << log.text();
            EXPECT_EQ(clientReceived.packets[0].data[0], NET_CONNECTION_REQUEST_ACCEPTED);
            for (uint8_t i = 0; i < c.messages; ++i)
                EXPECT_EQ(clientReceived.packets[i + 1].data, (std::vector<uint8_t>{200, i}));
        } else {
            // It runs out a handshake's time after the last message, and what came is let go.
            EXPECT_EQ(sent, c.messages + 1u);
            EXPECT_EQ(clientReceived.ids(), std::vector<uint8_t>{NET_CONNECTION_ATTEMPT_FAILED});
            EXPECT_NE(log.text().find("did not complete the handshake in time"), std::string::npos) << log.text();
        }
        client.shutDown(0);
    }
}

TEST(NetPeer, PasswordAttemptsFromOneAddressAreSlowed)
{
    const char* password = "open sesame";
    HostedPeer host(8, password);
    LogCapture log;
    // Six guesses at once from one address: a few are challenged at once, the rest wait.
    std::vector<std::unique_ptr<RawClient>> guessers;
    for (int i = 0; i < 6; ++i)
        guessers.push_back(std::make_unique<RawClient>(host.port(), "127.0.0.9"));
    std::vector<bool> answered(guessers.size(), false);
    size_t refused = 0;
    const auto guess = [&] {
        refused = 0;
        for (size_t i = 0; i < guessers.size(); ++i) {
            guessers[i]->service();
            if (!guessers[i]->received.empty() && !answered[i]) {
                answerAs(*guessers[i], 1000 + i);
                answered[i] = true;
            }
            refused += guessers[i]->received.size() >= 2 ? 1 : 0;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return refused >= 3; }, guess));
    // Three refusals on loopback take far less than the second the next attempt waits for.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(700)) {
        EXPECT_EQ(std::count(answered.begin(), answered.end(), true), 3);
    }
    // A client from another address with the password is not held up by them.
    NetPeer client;
    Received clientReceived;
    ASSERT_TRUE(connectTo(client, host.port(), password));
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}, {&client, &clientReceived}}, [&] { return !clientReceived.packets.empty(); },
        guess));
    EXPECT_EQ(clientReceived.ids(), std::vector<uint8_t>{NET_CONNECTION_REQUEST_ACCEPTED});
    // The guesses waiting are each answered in turn, about a second apart.
    ASSERT_TRUE(pumpUntil(
        {{&host.peer, &host.received}}, [&] { return refused == guessers.size(); }, guess));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    for (const auto& guesser : guessers) {
        EXPECT_EQ(guesser->received[1], std::vector<uint8_t>{123});
    }
    EXPECT_EQ(occurrences(log.text(), ": wrong password"), guessers.size()) << log.text();
}

TEST(NetPeer, LinesOfManyShortConnectionsAreBoundedTogether)
{
    HostedPeer host(64);
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    // Thirty connections, each allowed a burst of lines of its own.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (size_t i = 0; i < 10; ++i)
            clients.push_back(std::make_unique<RawClient>(host.port(), loopback(i).c_str()));
        size_t connected = 0;
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}}, [&] { return connected == clients.size(); },
            [&] {
                for (auto& client : clients)
                    connected += client->service() ? 1 : 0;
            }));
        for (auto& client : clients)
            for (int i = 0; i < 10; ++i)
                client->send({5, 0xFF});
        int after = 0;
        ASSERT_TRUE(pumpUntil(
            {{&host.peer, &host.received}},
            [&] {
                return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->delivered(); }) &&
                       ++after > 5;
            },
            [&] {
                for (auto& client : clients)
                    client->service();
            }));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                             .count();
    const std::string text = log.text();
    // A burst for the host, then one line a second, however many systems write.
    EXPECT_LE(occurrences(text, "NetPeer: Dropped a packet with id 5"), static_cast<size_t>(20 + seconds + 1)) << text;
    EXPECT_GE(occurrences(text, "NetPeer: Dropped a packet with id 5"), 20u);
}

} // namespace
} // namespace qalder
