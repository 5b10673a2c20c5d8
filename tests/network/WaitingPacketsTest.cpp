#include "network/WaitingPackets.h"

#include "network/ASNetworkPeer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace qalder::Network {
namespace {

constexpr uint64_t Heavy = 1;
constexpr uint64_t Light = 2;
/// The objects of a tree of the largest depth a message holds.
constexpr uint32_t TreeObjects = 4095;

constexpr uint8_t TreeId = NET_FIRST_USER_ID;
constexpr uint8_t PieceId = NET_FIRST_USER_ID + 1;
/// What each message counts beside its bytes.
constexpr size_t Overhead = 64;

/// A message of the system numbered `n`: a tree or a piece of one object.
NetPacket packet(uint64_t guid, uint8_t id, uint32_t n)
{
    NetPacket made;
    made.guid = guid;
    made.data = {id, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                 static_cast<uint8_t>(n)};
    return made;
}

uint32_t numberOf(const NetPacket& made)
{
    return static_cast<uint32_t>(made.data[1]) << 24 | static_cast<uint32_t>(made.data[2]) << 16 |
           static_cast<uint32_t>(made.data[3]) << 8 | made.data[4];
}

/// What each system got in a frame, in objects and packets, and whether its packets came in order.
struct Frame
{
    std::map<uint64_t, uint32_t> objects;
    std::map<uint64_t, uint32_t> packets;
};

/// Takes packets as the peer's frame does, until its budget is spent; `taken` runs after each.
Frame runFrame(WaitingPackets& waiting, std::map<uint64_t, uint32_t>& next,
               const std::function<void(uint64_t)>& taken = nullptr)
{
    Frame frame;
    uint32_t spent = 0;
    NetPacket made;
    while (spent < ASNetworkPeer::FrameObjectBudget && waiting.take(made)) {
        const uint32_t cost = made.data[0] == TreeId ? TreeObjects : 1;
        EXPECT_EQ(numberOf(made), next[made.guid]++) << "system " << made.guid;
        waiting.charge(made.guid, cost);
        spent += cost;
        frame.objects[made.guid] += cost;
        ++frame.packets[made.guid];
        if (taken)
            taken(made.guid);
    }
    return frame;
}

TEST(WaitingPackets, HeavyMessagesDelayOnlyTheirSender)
{
    struct Case
    {
        const char* name;
        // The heavy sender's trees wait all at once, or one at a time, the next arriving as it
        // takes the last.
        bool oneAtATime;
    };
    for (const Case c : {Case{"all waiting", false}, Case{"one at a time", true}}) {
        SCOPED_TRACE(c.name);
        WaitingPackets waiting(Overhead);
        const uint32_t trees = 40;
        uint32_t treesSent = 0;
        for (; treesSent < (c.oneAtATime ? 1 : trees); ++treesSent)
            waiting.push(packet(Heavy, TreeId, treesSent));
        const uint32_t pieces = 10000;
        for (uint32_t i = 0; i < pieces; ++i)
            waiting.push(packet(Light, PieceId, i));
        std::map<uint64_t, uint32_t> next;
        const auto refill = [&](uint64_t guid) {
            if (c.oneAtATime && guid == Heavy && treesSent < trees)
                waiting.push(packet(Heavy, TreeId, treesSent++));
        };
        // The level sync of small messages takes half of each frame beside the trees, less a
        // turn, and is through in three frames.
        int frames = 0;
        while (next[Light] < pieces) {
            Frame frame = runFrame(waiting, next, refill);
            ++frames;
            if (next[Light] < pieces) {
                EXPECT_GE(frame.objects[Light], ASNetworkPeer::FrameObjectBudget / 2 - WaitingPackets::TurnObjects);
            }
            EXPECT_GE(frame.packets[Heavy], 1u);
        }
        EXPECT_LE(frames, 3);
        EXPECT_EQ(waiting.memory(Light), 0u);
        // The trees take all of each frame once they are alone.
        while (next[Heavy] < trees) {
            Frame frame = runFrame(waiting, next, refill);
            if (next[Heavy] < trees) {
                EXPECT_EQ(frame.packets[Heavy], ASNetworkPeer::FrameObjectBudget / TreeObjects + 1);
            }
        }
        EXPECT_TRUE(waiting.empty());
        EXPECT_EQ(waiting.memory(Heavy), 0u);
    }
}

TEST(WaitingPackets, MessagesCountTheirBytesAndOverheadUntilTaken)
{
    WaitingPackets waiting(Overhead);
    NetPacket report;
    report.guid = Light;
    report.data = {NET_CONNECTION_LOST};
    const NetPacket first = packet(Heavy, PieceId, 0);
    EXPECT_EQ(waiting.memoryOf(first), first.data.size() + Overhead);
    EXPECT_EQ(waiting.memoryOf(report), 0u);
    waiting.push(packet(Heavy, PieceId, 0));
    waiting.push(packet(Heavy, PieceId, 1));
    waiting.push(std::move(report));
    EXPECT_EQ(waiting.memory(Heavy), 2 * (first.data.size() + Overhead));
    EXPECT_EQ(waiting.memory(Light), 0u);
    NetPacket made;
    ASSERT_TRUE(waiting.take(made));
    EXPECT_EQ(made.guid, Heavy);
    EXPECT_EQ(waiting.memory(Heavy), first.data.size() + Overhead);
    waiting.clear();
    EXPECT_TRUE(waiting.empty());
    EXPECT_FALSE(waiting.take(made));
    EXPECT_EQ(waiting.memory(Heavy), 0u);
}

/// A report of the peer layer about the system's connection.
NetPacket report(uint64_t guid, uint32_t connection, uint8_t id)
{
    NetPacket made;
    made.guid = guid;
    made.connection = connection;
    made.data = {id};
    return made;
}

/// Pushes the system's pieces numbered from `first` on, through the connection.
void pushPieces(WaitingPackets& waiting, uint64_t guid, uint32_t connection, uint32_t first, uint32_t count)
{
    for (uint32_t n = first; n < first + count; ++n) {
        NetPacket piece = packet(guid, PieceId, n);
        piece.connection = connection;
        waiting.push(std::move(piece));
    }
}

/// Takes all that waits: per system, the numbers of its pieces and its reports (as 1000 + id).
std::map<uint64_t, std::vector<uint32_t>> takeAll(WaitingPackets& waiting)
{
    std::map<uint64_t, std::vector<uint32_t>> taken;
    NetPacket made;
    while (waiting.take(made))
        taken[made.guid].push_back(made.data.size() == 1 ? 1000u + made.data[0] : numberOf(made));
    return taken;
}

// Two systems leave with messages waiting, one comes back through a new connection, another
// stays: past the total, the backlogs of those that left go, the oldest departure first, and
// nothing else does.
TEST(WaitingPackets, PastTheTotalTheOldestDepartedBacklogGoes)
{
    constexpr uint64_t First = 1;
    constexpr uint64_t Second = 2;
    constexpr uint64_t Stays = 3;
    WaitingPackets waiting(Overhead);
    const size_t piece = waiting.memoryOf(packet(First, PieceId, 0));
    waiting.setTotalLimit(15 * piece);
    pushPieces(waiting, First, 1, 0, 6);
    waiting.push(report(First, 1, NET_CONNECTION_LOST));
    pushPieces(waiting, Second, 2, 0, 6);
    waiting.push(report(Second, 2, NET_DISCONNECTION_NOTIFICATION));
    // A departed backlog no longer counts against its system's connection.
    waiting.push(report(First, 3, NET_NEW_INCOMING_CONNECTION));
    pushPieces(waiting, First, 3, 100, 2);
    EXPECT_EQ(waiting.memory(First), 2 * piece);
    EXPECT_FALSE(waiting.shedDeparted());
    pushPieces(waiting, Stays, 4, 0, 6);
    EXPECT_EQ(waiting.totalMemory(), 20 * piece);

    std::optional<WaitingPackets::Shed> shed = waiting.shedDeparted();
    ASSERT_TRUE(shed);
    EXPECT_EQ(shed->guid, First);
    EXPECT_EQ(shed->messages, 6u);
    EXPECT_EQ(shed->memory, 6 * piece);
    EXPECT_FALSE(shed->pastDepartedLimit);
    EXPECT_EQ(shed->limit, 15 * piece);
    EXPECT_FALSE(waiting.shedDeparted());
    pushPieces(waiting, Stays, 4, 6, 2);
    shed = waiting.shedDeparted();
    ASSERT_TRUE(shed);
    EXPECT_EQ(shed->guid, Second);
    EXPECT_FALSE(waiting.shedDeparted());
    EXPECT_EQ(waiting.totalMemory(), 10 * piece);

    const uint32_t lost = 1000 + NET_CONNECTION_LOST;
    const uint32_t left = 1000 + NET_DISCONNECTION_NOTIFICATION;
    const uint32_t joined = 1000 + NET_NEW_INCOMING_CONNECTION;
    EXPECT_EQ(takeAll(waiting), (std::map<uint64_t, std::vector<uint32_t>>{{First, {lost, joined, 100, 101}},
                                                                           {Second, {left}},
                                                                           {Stays, {0, 1, 2, 3, 4, 5, 6, 7}}}));
    EXPECT_EQ(waiting.totalMemory(), 0u);
}

// A system whose first backlog was handled leaves again later: its new backlog is younger than
// one that another left in between, and goes after it.
TEST(WaitingPackets, ABacklogIsAsOldAsTheDepartureThatLeftIt)
{
    WaitingPackets waiting(Overhead);
    waiting.setTotalLimit(3 * waiting.memoryOf(packet(Light, PieceId, 0)));
    pushPieces(waiting, Light, 1, 0, 2);
    waiting.push(report(Light, 1, NET_CONNECTION_LOST));
    EXPECT_EQ(takeAll(waiting)[Light].size(), 3u);
    pushPieces(waiting, Heavy, 2, 0, 2);
    waiting.push(report(Heavy, 2, NET_CONNECTION_LOST));
    pushPieces(waiting, Light, 3, 10, 2);
    waiting.push(report(Light, 3, NET_CONNECTION_LOST));
    const std::optional<WaitingPackets::Shed> shed = waiting.shedDeparted();
    ASSERT_TRUE(shed);
    EXPECT_EQ(shed->guid, Heavy);
    EXPECT_FALSE(waiting.shedDeparted());
}

// Systems that queue, leave and come back under new identities, again and again, on a host with
// room to spare: their backlogs together stay within the departed limit, the oldest going
// first, while a connected system keeps every message in order.
TEST(WaitingPackets, IdentitiesThatComeAndGoKeepTheirBacklogsWithinTheDepartedLimit)
{
    constexpr uint64_t Stays = 1;
    WaitingPackets waiting(Overhead);
    const size_t piece = waiting.memoryOf(packet(Stays, PieceId, 0));
    waiting.setTotalLimit(1000 * piece);
    waiting.setDepartedLimit(4 * 3 * piece);
    std::vector<uint64_t> shedGuids;
    for (uint32_t cycle = 0; cycle < 20; ++cycle) {
        const uint64_t guid = 100 + cycle;
        pushPieces(waiting, guid, cycle + 2, 0, 3);
        waiting.push(report(guid, cycle + 2, NET_CONNECTION_LOST));
        pushPieces(waiting, Stays, 1, cycle, 1);
        while (std::optional<WaitingPackets::Shed> shed = waiting.shedDeparted()) {
            shedGuids.push_back(shed->guid);
            EXPECT_TRUE(shed->pastDepartedLimit);
            EXPECT_EQ(shed->limit, 4 * 3 * piece);
        }
        EXPECT_LE(waiting.totalMemory(), (4 * 3 + cycle + 1) * piece) << cycle;
    }
    std::vector<uint64_t> oldest(16);
    for (uint64_t i = 0; i < 16; ++i)
        oldest[i] = 100 + i;
    EXPECT_EQ(shedGuids, oldest);

    std::map<uint64_t, std::vector<uint32_t>> taken = takeAll(waiting);
    std::vector<uint32_t> stays(20);
    for (uint32_t i = 0; i < 20; ++i)
        stays[i] = i;
    EXPECT_EQ(taken[Stays], stays);
    EXPECT_EQ(taken[100].size(), 1u); // the report alone: the script still hears it left
    EXPECT_EQ(taken[119].size(), 4u);
}

// A connection that the script closes loses what it has waiting; its system's reports and a
// later connection's messages stay.
TEST(WaitingPackets, ADroppedConnectionLeavesReportsAndOtherConnections)
{
    WaitingPackets waiting(Overhead);
    pushPieces(waiting, Light, 1, 0, 3);
    waiting.push(report(Light, 1, NET_CONNECTION_LOST));
    waiting.push(report(Light, 2, NET_NEW_INCOMING_CONNECTION));
    pushPieces(waiting, Light, 2, 10, 2);
    pushPieces(waiting, Heavy, 3, 0, 2);
    waiting.dropConnection(Light, 1);
    const size_t piece = waiting.memoryOf(packet(Light, PieceId, 0));
    EXPECT_EQ(waiting.totalMemory(), 4 * piece);
    EXPECT_FALSE(waiting.shedDeparted());
    waiting.dropConnection(Light, 2);
    EXPECT_EQ(waiting.memory(Light), 0u);
    EXPECT_EQ(takeAll(waiting), (std::map<uint64_t, std::vector<uint32_t>>{{Light,
                                                                            {1000u + NET_CONNECTION_LOST,
                                                                             1000u + NET_NEW_INCOMING_CONNECTION}},
                                                                           {Heavy, {0, 1}}}));
}

// The bound cuts a connection off while its system owes for a tree and another system's pieces
// wait: its messages go, and its report is taken on its next turn, before a newcomer's that came
// after it; the other system's pieces all stay, in order.
TEST(WaitingPackets, ACutOffConnectionIsReportedOnItsNextTurn)
{
    constexpr uint64_t Newcomer = 3;
    WaitingPackets waiting(Overhead);
    NetPacket tree = packet(Heavy, TreeId, 0);
    tree.connection = 1;
    waiting.push(std::move(tree));
    pushPieces(waiting, Heavy, 1, 1, 10);
    pushPieces(waiting, Light, 2, 0, 1000);
    NetPacket made;
    ASSERT_TRUE(waiting.take(made));
    ASSERT_EQ(made.guid, Heavy);
    waiting.charge(Heavy, TreeObjects);

    waiting.cutOff(report(Heavy, 1, NET_CONNECTION_LOST));
    waiting.push(report(Newcomer, 4, NET_NEW_INCOMING_CONNECTION));
    EXPECT_EQ(waiting.memory(Heavy), 0u);
    std::vector<uint64_t> reports;
    std::vector<uint32_t> pieces;
    while (waiting.take(made)) {
        if (made.data.size() == 1)
            reports.push_back(made.guid);
        else if (made.guid == Light)
            pieces.push_back(numberOf(made));
        else
            ADD_FAILURE() << "a piece of the connection cut off";
        waiting.charge(made.guid, 1);
    }
    EXPECT_EQ(reports, (std::vector<uint64_t>{Heavy, Newcomer}));
    std::vector<uint32_t> all(1000);
    for (uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    EXPECT_EQ(pieces, all);
}

} // namespace
} // namespace qalder::Network
