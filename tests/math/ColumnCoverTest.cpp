#include "MathTestUtil.h"

#include "math/BoundsTest.h"
#include "math/ColumnCover.h"
#include "math/Quaternion.h"

#include <gtest/gtest.h>

#include <limits>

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
