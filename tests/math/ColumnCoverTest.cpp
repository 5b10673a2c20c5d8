#include "MathTestUtil.h"

#include "math/BoundsTest.h"
#include "math/ColumnCover.h"
#include "math/Quaternion.h"
#include "math/ReceiverDepths.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

using namespace qalder;

namespace {

/// Light along +Y in the world's own axes; the region [-10, 10] on every axis, one cover of
/// [-5, 5] across and [-5, 10] along the light.
ColumnCover plainCover()
{
    ColumnCover cover;
    cover.setRegion(Vector3(-10, -10, -10), Vector3(10, 10, 10));
    cover.addCover(Vector3(-5, -5, -5), Vector3(5, 10, 5));
    return cover;
}

} // namespace

TEST(ColumnCover, ColumnsInsideTheCoverOrOutOfSightAreCovered)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only y <= 4 can be seen.
    BoundsTest near;
    near.addPlane(Vector3(0, -1, 0), 4.0f);
    struct Case
    {
        const char* name;
        Vector3 min, max;
        float across, up;
        bool shortCover;
        bool seenNearOnly;
        bool covered;
    };
    const Case cases[] = {
        {"column inside the cover", Vector3(-1, -2, -1), Vector3(1, 0, 1), 0, 0, false, false, true},
        {"sticking out across", Vector3(4, -2, -1), Vector3(6, 0, 1), 0, 0, false, false, false},
        {"inside, but grown across past the cover", Vector3(3, -2, -1), Vector3(4.5f, 0, 1), 1, 0, false, false, false},
        {"nearer the light than the cover", Vector3(-1, -6, -1), Vector3(1, 0, 1), 0, 0, false, false, false},
        {"moved towards the light past the cover", Vector3(-1, -4, -1), Vector3(1, 0, 1), 0, 2, false, false, false},
        {"reaching beyond the cover's far end", Vector3(-1, -2, -1), Vector3(1, 0, 1), 0, 0, true, false, false},
        {"what lies beyond the far end is out of sight", Vector3(-1, -2, -1), Vector3(1, 0, 1), 0, 0, true, true, true},
        {"out of sight while outside the cover", Vector3(7, 8, 7), Vector3(8, 9, 8), 0, 0, false, true, true},
        {"wholly beyond the region", Vector3(7, 12, 7), Vector3(8, 14, 8), 0, 0, false, false, true},
        {"beside the region across", Vector3(12, 0, 0), Vector3(13, 1, 1), 0, 0, false, false, true},
        {"bounds that are not numbers", Vector3(nan, 0, 0), Vector3(1, 1, 1), 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColumnCover cover;
        cover.setRegion(Vector3(-10, -10, -10), Vector3(10, 10, 10));
        cover.addCover(Vector3(-5, -5, -5), Vector3(5, c.shortCover ? 5.0f : 10.0f, 5));
        cover.setGrowth(c.across, c.up);
        cover.setVisible(c.seenNearOnly ? near : BoundsTest(), 0.0f);
        EXPECT_EQ(cover.covers(c.min, c.max), c.covered);
    }
}

TEST(ColumnCover, SlackWidensWhatCountsAsSeen)
{
    BoundsTest near;
    near.addPlane(Vector3(0, -1, 0), 4.0f);
    ColumnCover cover;
    cover.setRegion(Vector3(-10, -10, -10), Vector3(10, 10, 10));
    cover.addCover(Vector3(-5, -5, -5), Vector3(5, 5, 5));
    // The slab beyond the cover starts at y 5, one unit past what can be seen.
    cover.setVisible(near, 0.5f);
    EXPECT_TRUE(cover.covers(Vector3(-1, -2, -1), Vector3(1, 0, 1)));
    cover.setVisible(near, 1.5f);
    EXPECT_FALSE(cover.covers(Vector3(-1, -2, -1), Vector3(1, 0, 1)));
}

TEST(ColumnCover, WorldBoundsAreTurnedIntoTheLightsFrame)
{
    // The light's frame turned a quarter about Z: its X is the world's Y, its Y the world's -X.
    const Quaternion rotation(Vector3(0, 0, 1), 1.5707963f);
    ColumnCover cover = plainCover();
    cover.setAxes(rotation.rotVector3(Vector3(1, 0, 0)), rotation.rotVector3(Vector3(0, 1, 0)),
                  rotation.rotVector3(Vector3(0, 0, 1)));
    Vector3 low, high;
    cover.toLight(Vector3(1, 2, 3), Vector3(2, 4, 6), low, high);
    expectNear(low, Vector3(2, -2, 3), 1e-5f);
    expectNear(high, Vector3(4, -1, 6), 1e-5f);
    // Wide along the world's X is deep along the light: still inside; wide along Y is across.
    EXPECT_TRUE(cover.covers(Vector3(-4, -1, -1), Vector3(4, 1, 1)));
    EXPECT_FALSE(cover.covers(Vector3(-1, -6, -1), Vector3(1, 6, 1)));
}

TEST(ColumnCover, ReceiversEndTheColumnBelowTheDeepestOneBeneathIt)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The caster's column [-1, 1] across, from y -2 on, leaves the cover (y up to 5) through
    // its far end, and all of it can be seen: without receivers it is not covered.
    struct Case
    {
        const char* name;
        bool known;
        std::vector<std::pair<Vector3, Vector3>> receivers;
        float across;
        bool covered;
    };
    const Case cases[] = {
        {"receivers unknown", false, {}, 0, false},
        {"nothing drawn", true, {}, 0, true},
        {"a receiver beneath it inside the cover", true, {{Vector3(-3, 2, -3), Vector3(3, 4, 3)}}, 0, true},
        {"a receiver beneath it past the cover", true, {{Vector3(-3, 2, -3), Vector3(3, 8, 3)}}, 0, false},
        {"a deep receiver off to the side", true, {{Vector3(6, 2, 6), Vector3(8, 9, 8)}}, 0, true},
        {"one beside it, grown across into the column", true, {{Vector3(4.5f, 2, -1), Vector3(8, 9, 1)}}, 2, false},
        {"the same, not grown", true, {{Vector3(4.5f, 2, -1), Vector3(8, 9, 1)}}, 0, true},
        {"a shallow and a deep one",
         true,
         {{Vector3(-3, 2, -3), Vector3(3, 4, 3)}, {Vector3(0.5f, 6, 0.5f), Vector3(0.8f, 9, 0.8f)}},
         0,
         false},
        {"a receiver that is not a number", true, {{Vector3(nan, 0, 0), Vector3(1, 1, 1)}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColumnCover cover;
        cover.setRegion(Vector3(-10, -10, -10), Vector3(10, 10, 10));
        cover.addCover(Vector3(-5, -5, -5), Vector3(5, 5, 5));
        cover.setGrowth(c.across, 0.0f);
        ReceiverDepths receivers;
        if (c.known) {
            cover.prepareReceivers(receivers);
            for (const auto& [min, max] : c.receivers)
                cover.addReceiver(receivers, min, max);
            cover.receiveOn(&receivers);
        }
        const Vector3 min(-1, -2, -1);
        const Vector3 max(1, 0, 1);
        EXPECT_EQ(cover.receiversCover(min, max), c.covered);
        EXPECT_EQ(cover.covers(min, max), c.covered);
    }
}

TEST(ColumnCover, ReceiversLeaveAColumnTheyDoNotEndEarlyToTheTestWithout)
{
    // Covered without receivers; a receiver reaching the region's end changes nothing, and the
    // check that follows the plain one answers at once that it stays.
    ColumnCover cover = plainCover();
    ReceiverDepths receivers;
    cover.prepareReceivers(receivers);
    cover.addReceiver(receivers, Vector3(-3, 2, -3), Vector3(3, 12, 3));
    cover.receiveOn(&receivers);
    EXPECT_TRUE(cover.covers(Vector3(-1, -2, -1), Vector3(1, 0, 1)));
    EXPECT_FALSE(cover.receiversCover(Vector3(-1, -2, -1), Vector3(1, 0, 1)));
}

TEST(ReceiverDepths, CellsKeepTheDeepestReceiverThatMeetsThem)
{
    const float infinity = std::numeric_limits<float>::infinity();
    // 32 cells over [0, 32] on both axes: one unit a cell.
    ReceiverDepths depths;
    depths.reset(0, 0, 32, 32);
    depths.add(Vector3(2.5f, 0, 2.5f), Vector3(3.5f, 5, 3.5f));
    depths.add(Vector3(3.2f, 0, 3.2f), Vector3(3.4f, 7, 3.4f));
    // Partly off the grid: counts in the border cells.
    depths.add(Vector3(-5, 0, 30), Vector3(0.5f, 9, 40));
    // Wholly off the grid: counts nowhere.
    depths.add(Vector3(40, 0, 0), Vector3(41, 100, 1));
    ReceiverDepths other;
    other.reset(0, 0, 32, 32);
    other.add(Vector3(20, 0, 20), Vector3(21, 4, 21));

    struct Case
    {
        const char* name;
        Vector3 min, max;
        float deepest;
    };
    const Case cases[] = {
        {"on the first receiver's own cell", Vector3(2.1f, 0, 2.1f), Vector3(2.9f, 1, 2.9f), 5},
        {"on the cell both meet", Vector3(3.5f, 0, 3.5f), Vector3(3.6f, 1, 3.6f), 7},
        {"on nothing", Vector3(10, 0, 10), Vector3(12, 1, 12), -infinity},
        {"on the border cell of the one partly off", Vector3(0, 0, 31), Vector3(0.2f, 1, 31.5f), 9},
        {"off the grid", Vector3(40, 0, 0), Vector3(41, 1, 1), -infinity},
        {"across all", Vector3(-1, 0, -1), Vector3(33, 1, 33), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(depths.deepestUnder(c.min, c.max), c.deepest);
    }
    depths.merge(other);
    EXPECT_EQ(depths.deepestUnder(Vector3(20.5f, 0, 20.5f), Vector3(20.6f, 1, 20.6f)), 4.0f);
    EXPECT_EQ(depths.deepestUnder(Vector3(2.1f, 0, 2.1f), Vector3(2.9f, 1, 2.9f)), 5.0f);
    other.add(Vector3(std::numeric_limits<float>::quiet_NaN(), 0, 0), Vector3(1, 1, 1));
    depths.merge(other);
    EXPECT_EQ(depths.deepestUnder(Vector3(10, 0, 10), Vector3(12, 1, 12)), infinity);
}
