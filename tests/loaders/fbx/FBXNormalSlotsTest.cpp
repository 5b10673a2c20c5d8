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

} // namespace
