#include "ShapeTestUtil.h"

#include "math/BoundsTest.h"
#include "math/Box.h"
#include "math/Frustum.h"
#include "math/Ray.h"
#include "math/Sphere.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace qalder;

namespace {

struct QueryCase
{
    const char* name;
    std::unique_ptr<Shape> shape;
    /// Whether the shape has its own containment test for boxes.
    bool containsBoxes;
};

std::vector<QueryCase> queries()
{
    std::vector<QueryCase> made;
    made.push_back({"AABox", std::make_unique<AABox>(Vector3(-4, -3, -2), Vector3(5, 3, 4)), true});
    auto box = std::make_unique<Box>(8.0f, 6.0f, 5.0f);
    box->update(placement(Vector3(1, 0, -1), Quaternion(Vector3(1, 1, 0).normalized(), 0.7f)));
    made.push_back({"Box", std::move(box), false});
    std::unique_ptr<Shape> cube(makeCubeConvex(7.0f));
    cube->update(placement(Vector3(0, 1, 0), Quaternion(Vector3(0, 0, 1), 0.4f)));
    made.push_back({"Convex", std::move(cube), true});
    auto frustum = std::make_unique<Frustum>();
    frustum->setup(0.5f, 9.0f, 0.6f, 0.5f);
    frustum->update(placement(Vector3(0, -4, 0), Quaternion(Vector3(1, 0, 0), 0.3f)));
    made.push_back({"Frustum", std::move(frustum), true});
    made.push_back({"Sphere", std::make_unique<Sphere>(Vector3(1, -1, 0), 4.5f), false});
    return made;
}

} // namespace

// Over boxes of every size around the shape: Outside never drops a box the shape meets, Inside
// never takes one it does not hold wholly, and all three answers occur.
TEST(BoundsTest, AnswersAgreeWithTheShapesOwnTests)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(-9.0f, 9.0f);
    std::uniform_real_distribution<float> extent(0.05f, 4.0f);
    for (const QueryCase& query : queries()) {
        SCOPED_TRACE(query.name);
        BoundsTest test;
        query.shape->getBoundsTest(test);
        ASSERT_TRUE(test.isActive());
        int seen[3] = {0, 0, 0};
        for (int i = 0; i < 4000; ++i) {
            const Vector3 centre(at(random), at(random), at(random));
            const Vector3 half(extent(random), extent(random), extent(random));
            const AABox box(centre - half, centre + half);
            const BoundsTest::Result result = test.classify(box.min, box.max);
            ++seen[result];
            if (result == BoundsTest::Outside) {
                EXPECT_FALSE(query.shape->intersects(box)) << "dropped a box at " << centre.x << ", " << centre.y;
            }
            if (result == BoundsTest::Inside) {
                EXPECT_TRUE(query.shape->intersects(box));
                for (int k = 0; k < 8; ++k) {
                    EXPECT_TRUE(query.shape->intersects(Sphere(box.getCorner(k), 0.0f)));
                }
                if (query.containsBoxes) {
                    EXPECT_TRUE(query.shape->contains(box));
                }
            }
        }
        EXPECT_GT(seen[BoundsTest::Outside], 0);
        EXPECT_GT(seen[BoundsTest::Partial], 0);
        EXPECT_GT(seen[BoundsTest::Inside], 0);
    }
}

// Turned into a rotated frame, Outside still never drops a box of that frame that the shape
// meets in the world.
TEST(BoundsTest, TurnedTestAnswersForBoxesOfTheTurnedFrame)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> at(-9.0f, 9.0f);
    std::uniform_real_distribution<float> extent(0.05f, 4.0f);
    const Quaternion rotation(Vector3(0.3f, -1.0f, 0.5f).normalized(), 1.1f);
    const Vector3 axes[3] = {rotation.rotVector3(Vector3(1, 0, 0)), rotation.rotVector3(Vector3(0, 1, 0)),
                             rotation.rotVector3(Vector3(0, 0, 1))};
    for (const QueryCase& query : queries()) {
        SCOPED_TRACE(query.name);
        BoundsTest world;
        query.shape->getBoundsTest(world);
        const BoundsTest turned = world.turned(axes[0], axes[1], axes[2]);
        int dropped = 0;
        for (int i = 0; i < 4000; ++i) {
            // A box of the turned frame, and the same box placed in the world.
            const Vector3 centre(at(random), at(random), at(random));
            const Vector3 half(extent(random), extent(random), extent(random));
            if (!turned.outside(centre - half, centre + half))
                continue;
            ++dropped;
            Box placed(half.x * 2.0f, half.y * 2.0f, half.z * 2.0f);
            placed.update(placement(rotation.rotVector3(centre), rotation));
            EXPECT_FALSE(query.shape->intersects(placed)) << "dropped a box at " << centre.x << ", " << centre.y;
        }
        EXPECT_GT(dropped, 1000);
    }
}

TEST(BoundsTest, ShapesWithoutPlaneDataLeaveItInactive)
{
    Ray ray(Vector3(), Vector3(1, 0, 0), 10.0f);
    BoundsTest test;
    ray.getBoundsTest(test);
    EXPECT_FALSE(test.isActive());

    // More planes than it keeps: it gives up rather than test some of them.
    BoundsTest crowded;
    for (uint32_t i = 0; i <= BoundsTest::MaxPlanes; ++i)
        crowded.addPlane(Vector3(1, 0, 0), static_cast<float>(i));
    EXPECT_FALSE(crowded.isActive());
}
