#include "loaders/fbx/FBXNormalSlots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace qalder;

namespace {

constexpr uint32_t none = FBXNormalSlots::noSlot;

TEST(FBXNormalSlotsTest, CornersJoinTheFirstSlotTheirNormalAgreesWith)
{
    // Vertex 0 gets four corners; vertex 1 none.
    FBXNormalSlots slots(2, 5);
    const Vector3 up(0.0f, 0.0f, 1.0f), side(1.0f, 0.0f, 0.0f);
    const uint32_t a = slots.add(0, 0, up);
    EXPECT_EQ(slots.add(0, 1, up), a);
    // The sum is not normalised: a third equal normal no longer agrees with it.
    const uint32_t b = slots.add(0, 2, up);
    EXPECT_NE(b, a);
    const uint32_t c = slots.add(0, 3, side);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(slots.next(slots.first(0)), b);
    EXPECT_EQ(slots.next(b), c);
    EXPECT_EQ(slots.next(c), none);
    EXPECT_EQ(slots.slotOf(1), a);
    EXPECT_EQ(slots.slotOf(3), c);
    EXPECT_EQ(slots.slotOf(4), none);

    slots.normalize(0);
    slots.normalize(1);
    EXPECT_FLOAT_EQ(slots.normal(a).z, 1.0f);
    EXPECT_FLOAT_EQ(slots.normal(c).x, 1.0f);
    // A vertex without corners keeps one empty slot.
    EXPECT_EQ(slots.next(slots.first(1)), none);
    EXPECT_EQ(slots.normal(slots.first(1)).length2(), 0.0f);
}

TEST(FBXNormalSlotsTest, SlotsSumTheirCornersTangentsAndKeepAZeroOrTinyNormal)
{
    FBXNormalSlots slots(3, 4);
    const Vector3 up(0.0f, 0.0f, 1.0f);
    const uint32_t s = slots.add(0, 0, up);
    slots.addTangents(s, Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(slots.add(0, 1, up), s);
    slots.addTangents(s, Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
    const uint32_t flat = slots.add(1, 2, Vector3(0.0f, 0.0f, 0.0f));
    // Too short to scale: x is set to 1, the rest left as it is.
    const uint32_t tiny = slots.add(2, 3, Vector3(0.0f, 1e-4f, 0.0f));
    slots.normalize(0);
    slots.normalize(1);
    slots.normalize(2);
    EXPECT_EQ(slots.tangent(s).x, 1.0f);
    EXPECT_EQ(slots.tangent(s).y, 1.0f);
    EXPECT_EQ(slots.binormal(s).y, 2.0f);
    EXPECT_EQ(slots.normal(flat).x, 0.0f);
    EXPECT_EQ(slots.normal(flat).y, 0.0f);
    EXPECT_EQ(slots.normal(flat).z, 0.0f);
    EXPECT_EQ(slots.normal(tiny).x, 1.0f);
    EXPECT_EQ(slots.normal(tiny).y, 1e-4f);
}

/// The slots of one vertex as a plain walk over them finds its slot: the first whose sum agrees.
struct WalkedSlots
{
    std::vector<Vector3> sums;

    size_t add(const Vector3& normal)
    {
        for (size_t i = 0; i < sums.size(); ++i)
            if (std::fabs(sums[i].dot(normal) - 1.0f) < 1.1920929e-7f) {
                sums[i] = Vector3(sums[i].x + normal.x, sums[i].y + normal.y, sums[i].z + normal.z);
                return i;
            }
        // The first slot starts from a zero sum; later ones from their first normal.
        sums.push_back(sums.empty() ? Vector3(0.0f + normal.x, 0.0f + normal.y, 0.0f + normal.z) : normal);
        return sums.size() - 1;
    }
};

bool sameBits(const Vector3& a, const Vector3& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(FBXNormalSlotsTest, ManyCornersOfOnePointJoinTheSlotsAWalkFinds)
{
    // Thousands of corners on each of two points, taken in turn: past a few dozen slots a point's
    // slots are looked up through their index, which must find what the walk finds.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto direction = [&] { return Vector3(unit(random), unit(random), unit(random)).normalized(); };
    const Vector3 up(0.0f, 0.0f, 1.0f);
    // Directions 60 degrees from up, whose dot product with twice up is 1, among others.
    std::vector<Vector3> pool = {up, Vector3(0.8660254f, 0.0f, 0.5f), Vector3(-0.8660254f, 0.0f, 0.5f),
                                 Vector3(0.0f, 0.8660254f, 0.5f), Vector3(0.0f, -0.8660254f, 0.5f)};
    while (pool.size() < 20)
        pool.push_back(direction());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct Case
    {
        const char* name;
        std::function<Vector3(int)> normal;
    } cases[] = {
        {"a flat disc", [&](int) { return up; }},
        {"faces almost flat", [&](int) { return (up + direction() * 2e-4f).normalized(); }},
        {"a cone's apex, its faces in pairs",
         [&](int i) {
             const float a = float(i / 2) * 0.01f;
             return Vector3(std::cos(a) * 0.94f, std::sin(a) * 0.94f, 0.342f).normalized();
         }},
        {"a few directions in any order", [&](int) { return pool[random() % pool.size()]; }},
        // A corner with the last one's normal looks on from the slot that one found.
        {"a few directions in runs", [&](int i) { return pool[size_t(i / 5 + i / 7) % pool.size()]; }},
        {"any direction and length", [&](int) { return direction() * (0.5f + unit(random)); }},
        // Sums of these agree with many of them exactly, early slots again and again.
        {"whole and half steps along the axes",
         [&](int) {
             const float steps[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
             return Vector3(steps[random() % 5], steps[random() % 5], steps[random() % 5]);
         }},
        {"zero and not a number among flat faces",
         [&](int i) { return i % 3 == 0   ? Vector3(0.0f, 0.0f, 0.0f)
                             : i % 3 == 1 ? Vector3(nan, 0.0f, 1.0f)
                                          : up; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int corners = 6000;
        FBXNormalSlots slots(2, corners);
        WalkedSlots walked[2];
        std::vector<size_t> expected(corners);
        for (int corner = 0; corner < corners; ++corner) {
            const Vector3 n = c.normal(corner / 2);
            expected[size_t(corner)] = walked[corner % 2].add(n);
            slots.add(uint32_t(corner % 2), uint32_t(corner), n);
        }
        for (uint32_t v = 0; v < 2; ++v) {
            std::vector<uint32_t> order;
            for (uint32_t s = slots.first(v); s != none; s = slots.next(s))
                order.push_back(s);
            ASSERT_EQ(order.size(), walked[v].sums.size());
            ASSERT_GT(order.size(), 40u);
            for (size_t i = 0; i < order.size(); ++i)
                ASSERT_TRUE(sameBits(slots.normal(order[i]), walked[v].sums[i])) << "slot " << i;
            for (int corner = int(v); corner < corners; corner += 2)
                ASSERT_EQ(slots.slotOf(size_t(corner)), order[expected[size_t(corner)]]) << "corner " << corner;
        }
    }
}

TEST(FBXNormalSlotsTest, TheCentreOfAMillionFlatFacesFillsItsSlotsInPairs)
{
    // A walk over the slots would take minutes here: half a million slots, each walked past by
    // the corners after it.
    constexpr uint32_t corners = 1000000;
    FBXNormalSlots slots(1, corners);
    const Vector3 up(0.0f, 0.0f, 1.0f);
    uint32_t previous = none, count = 0;
    for (uint32_t corner = 0; corner < corners; ++corner) {
        const uint32_t s = slots.add(0, corner, up);
        if (corner % 2 == 1) {
            ASSERT_EQ(s, previous) << "corner " << corner;
        } else {
            ASSERT_NE(s, previous) << "corner " << corner;
            ++count;
        }
        previous = s;
    }
    EXPECT_EQ(count, corners / 2);
    EXPECT_EQ(slots.slotCount(), corners / 2);
}

} // namespace
