#include "network/WaitingPackets.h"

#include "network/ASNetworkPeer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>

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

} // namespace
} // namespace qalder::Network
