#include "loaders/fbx/FBXNormalSlots.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(slots.first(0).next, b);
    EXPECT_EQ(slots[b].next, c);
    EXPECT_EQ(slots[c].next, none);
    EXPECT_EQ(slots.slotOf(1), a);
    EXPECT_EQ(slots.slotOf(3), c);
    EXPECT_EQ(slots.slotOf(4), none);

    slots.normalize(0);
    slots.normalize(1);
    EXPECT_FLOAT_EQ(slots[a].sum.z, 1.0f);
    EXPECT_FLOAT_EQ(slots[c].sum.x, 1.0f);
    EXPECT_FALSE(slots.first(1).used);
    EXPECT_EQ(slots.first(1).next, none);
}

TEST(FBXNormalSlotsTest, SlotsSumTheirCornersTangentsAndKeepAZeroNormal)
{
    FBXNormalSlots slots(2, 3);
    const Vector3 up(0.0f, 0.0f, 1.0f);
    const uint32_t s = slots.add(0, 0, up);
    slots.addTangents(s, Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(slots.add(0, 1, up), s);
    slots.addTangents(s, Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
    const uint32_t flat = slots.add(1, 2, Vector3(0.0f, 0.0f, 0.0f));
    slots.normalize(0);
    slots.normalize(1);
    EXPECT_EQ(slots[s].tangent.x, 1.0f);
    EXPECT_EQ(slots[s].tangent.y, 1.0f);
    EXPECT_EQ(slots[s].binormal.y, 2.0f);
    EXPECT_EQ(slots[flat].sum.x, 0.0f);
    EXPECT_EQ(slots[flat].sum.y, 0.0f);
    EXPECT_EQ(slots[flat].sum.z, 0.0f);
}

} // namespace
