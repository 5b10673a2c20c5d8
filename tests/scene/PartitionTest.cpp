/*
 * Tests the flat Partition: adding, removing, moving objects between partitions, clearing, one
 * bucket per object type, and how a query orders, tests and filters what it returns. The fixture
 * builds objects with or without a volume and copies a query's results in order, so tests can
 * compare exact sequences. Every query here shares the fixture's one ScratchHeap. The last test
 * checks sphere and frustum queries on 300 random objects against answers worked out by hand from
 * each object's bounding sphere.
 */
#include "scene/Partition.h"
#include "math/Box.h"
#include "math/Frustum.h"
#include "math/Sphere.h"
#include "scene/BoundingVolume.h"
#include "scene/Object.h"
#include "scene/PartitionQuery.h"
#include "tests/scene/ModelFixtures.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace qalder;

namespace {

// Each test gets a fresh empty partition and scratch heap.
struct PartitionTest : ::testing::Test
{
    // The two-point surface gives the object a volume spanning x from -1 to 1 around its position.
    // Without it the object has no volume, and a shaped query returns it untested.
    SharedPtr<Object> make(Object::Type type, float x = 0.0f, bool withVolume = true)
    {
        SharedPtr<Object> object(new Object(type));
        if (withVolume)
            object->set_model(makeModel({makeSurface({Vector3(-1, 0, 0), Vector3(1, 0, 0)})}).get());
        object->setPosition(x, 0, 0);
        return object;
    }

    // Keeps the results' order, which several tests compare exactly.
    std::vector<Object*> results(const PartitionQuery& query)
    {
        return std::vector<Object*>(query.results.begin(), query.results.end());
    }

    // heapOwner is declared before heap, so it is built first and heap can take its pointer;
    // swapping the two lines would read an empty unique_ptr.
    std::unique_ptr<ScratchHeap> heapOwner = std::make_unique<ScratchHeap>();
    ScratchHeap* heap = heapOwner.get();
    SharedPtr<Partition> partition{new Partition()};
};

} // namespace

// The second add is refused with a warning, so both the count and the bucket stay at one.
TEST_F(PartitionTest, AddingTwiceWarnsAndChangesNothing)
{
    SharedPtr<Object> object = make(Object::OT_DEFAULT);
    partition->add(object.get());
    test::LogCapture log;
    partition->add(object.get());
    EXPECT_TRUE(log.hasLine("WARNING - Object already in a partition! Ignoring call."));
    EXPECT_EQ(partition->getObjectCount(), 1u);
    EXPECT_EQ(partition->findBucket(Object::OT_DEFAULT)->count(), 1u);
}

// Removing throws both for an object in no partition and for one held by another partition; only
// the partition that holds it can remove it.
TEST_F(PartitionTest, RemovingFromTheWrongPartitionIsFatal)
{
    SharedPtr<Object> object = make(Object::OT_DEFAULT);
    EXPECT_THROW(partition->remove(object.get()), QalderException);
    SharedPtr<Partition> other(new Partition());
    other->add(object.get());
    EXPECT_THROW(partition->remove(object.get()), QalderException);
    other->remove(object.get());
    EXPECT_EQ(object->getPartition(), nullptr);
    EXPECT_EQ(other->getObjectCount(), 0u);
}

// After clear, the objects name no partition and can be added again.
TEST_F(PartitionTest, ClearLetsEveryObjectGoAndCountsZero)
{
    SharedPtr<Object> a = make(Object::OT_DEFAULT), b = make(Object::OT_LIGHT);
    partition->add(a.get());
    partition->add(b.get());
    partition->clear();
    EXPECT_EQ(partition->getObjectCount(), 0u);
    EXPECT_EQ(a->getPartition(), nullptr);
    EXPECT_EQ(b->getPartition(), nullptr);
    partition->add(a.get());
    EXPECT_EQ(partition->getObjectCount(), 1u);
}

// With a type list, results follow the list's order, so the light comes before the default object.
// Listing OT_GUI creates its bucket even though no GUI object exists, while the unlisted OT_CAMERA
// gets none. A flat partition is one node, so nodesVisited is 1.
TEST_F(PartitionTest, TypeListSetsTheOrderAndLeavesEmptyBuckets)
{
    SharedPtr<Object> def = make(Object::OT_DEFAULT), light = make(Object::OT_LIGHT);
    partition->add(def.get());
    partition->add(light.get());
    PartitionQuery query(heap);
    query.types.add(Object::OT_LIGHT);
    query.types.add(Object::OT_DEFAULT);
    query.types.add(Object::OT_GUI);
    partition->collect(query);
    EXPECT_EQ(results(query), (std::vector<Object*>{light.get(), def.get()}));
    EXPECT_EQ(query.nodesVisited, 1u);
    ASSERT_NE(partition->findBucket(Object::OT_GUI), nullptr);
    EXPECT_EQ(partition->findBucket(Object::OT_CAMERA), nullptr);

    // Without types: ascending type value.
    PartitionQuery all(heap);
    partition->collect(all);
    EXPECT_EQ(results(all), (std::vector<Object*>{def.get(), light.get()}));
}

// The box is scaled to 4 around the origin. The object at 0 lies inside it and the one at 100 does
// not. The object at 100 without a volume is still returned because it has nothing to test, yet
// objectsTested counts all three.
TEST_F(PartitionTest, ShapeTestsOnlyObjectsWithAVolume)
{
    SharedPtr<Object> near = make(Object::OT_DEFAULT, 0.0f);
    SharedPtr<Object> far = make(Object::OT_DEFAULT, 100.0f);
    SharedPtr<Object> bare = make(Object::OT_DEFAULT, 100.0f, false);
    for (Object* o : {near.get(), far.get(), bare.get()})
        partition->add(o);
    Box box;
    box.setLocalTransform(Transform(Quaternion(), Vector3(), Vector3(4, 4, 4)));
    box.update(Transform());

    PartitionQuery query(heap);
    query.shape = &box;
    partition->collect(query);
    EXPECT_EQ(results(query), (std::vector<Object*>{near.get(), bare.get()}));
    EXPECT_EQ(query.objectsTested, 3u);

    PartitionQuery unshaped(heap);
    partition->collect(unshaped);
    EXPECT_EQ(unshaped.results.count(), 3u);
}

// The pre-filter drops a before the post-filter runs, so only b reaches the post-filter, which
// rejects it. Rejected objects still count in objectsTested.
TEST_F(PartitionTest, FiltersRejectButEveryObjectIsCounted)
{
    SharedPtr<Object> a = make(Object::OT_DEFAULT), b = make(Object::OT_DEFAULT);
    partition->add(a.get());
    partition->add(b.get());
    PartitionQuery query(heap);
    std::vector<Object*> filed;
    query.preFilter = [&](Object* o) { return o != a.get(); };
    query.postFilterFunction = [&](Object* o) {
        filed.push_back(o);
        return false;
    };
    partition->collect(query);
    EXPECT_EQ(query.results.count(), 0u);
    EXPECT_EQ(query.objectsTested, 2u);
    EXPECT_EQ(filed, std::vector<Object*>{b.get()});
}

TEST_F(PartitionTest, RandomAddsRemovesAndMovesKeepEveryBucketExact)
{
    // Two partitions trade objects of two types; each bucket must hold exactly the objects
    // that belong there, and every removal must find its object.
    std::mt19937 random(28);
    SharedPtr<Partition> other(new Partition());
    std::vector<SharedPtr<Object>> objects;
    for (int i = 0; i < 64; ++i)
        objects.push_back(make(i % 3 == 0 ? Object::OT_LIGHT : Object::OT_DEFAULT, float(i), i % 2 == 0));
    for (int step = 0; step < 4000; ++step) {
        Object* object = objects[random() % objects.size()].get();
        Partition* holder = object->getPartition();
        // Case 0 adds a free object to a random partition, case 1 removes a held one, and
        // otherwise moveHere pulls the object into the partition it is not in (into partition when
        // it is free or held by other).
        switch (random() % 3) {
        case 0:
            if (holder == nullptr)
                (random() % 2 ? partition : other)->add(object);
            break;
        case 1:
            if (holder != nullptr)
                holder->remove(object);
            break;
        default: (holder == partition.get() ? other : partition)->moveHere(object); break;
        }
    }
    for (Partition* node : {partition.get(), other.get()}) {
        uint32_t held = 0;
        for (Object::Type type : {Object::OT_DEFAULT, Object::OT_LIGHT}) {
            // Multisets catch an object filed twice in a bucket, which a plain set would hide.
            std::multiset<const Object*> expected, got;
            for (const SharedPtr<Object>& object : objects) {
                if (object->getPartition() == node && object->get_objectType() == type)
                    expected.insert(object.get());
            }
            if (const Partition::Bucket* bucket = node->findBucket(type)) {
                for (const SharedPtr<Object>& object : *bucket)
                    got.insert(object.get());
            }
            EXPECT_EQ(got, expected);
            held += uint32_t(got.size());
        }
        EXPECT_EQ(node->getObjectCount(), held);
    }
}

// moveHere leaves the old partition's bucket in place but empty, so findBucket still finds it with
// a count of zero.
TEST_F(PartitionTest, MoveHereTakesTheObjectFromItsNode)
{
    SharedPtr<Object> object = make(Object::OT_DEFAULT);
    SharedPtr<Partition> other(new Partition());
    other->add(object.get());
    partition->moveHere(object.get());
    EXPECT_EQ(object->getPartition(), partition.get());
    EXPECT_EQ(other->getObjectCount(), 0u);
    EXPECT_EQ(partition->getObjectCount(), 1u);
    EXPECT_EQ(other->findBucket(Object::OT_DEFAULT)->count(), 0u);
    partition->remove(object.get());
}

// Dropping the partition while it holds an object clears the object's partition and scene. The
// following setPosition must then work without any partition to notify.
TEST_F(PartitionTest, ADyingPartitionLeavesNoDanglingPointerInItsObjects)
{
    SharedPtr<Object> object = make(Object::OT_DEFAULT);
    partition->add(object.get());
    partition.reset();
    EXPECT_EQ(object->getPartition(), nullptr);
    EXPECT_EQ(object->get_scene(), nullptr);
    object->setPosition(1, 0, 0);
}

TEST_F(PartitionTest, FrustumQueryLeavesOutSpheresOutsideIt)
{
    SharedPtr<Object> ahead = make(Object::OT_DEFAULT, 20.0f);
    SharedPtr<Object> behind = make(Object::OT_DEFAULT, -20.0f);
    SharedPtr<Object> beyond = make(Object::OT_DEFAULT, 500.0f);
    for (Object* o : {ahead.get(), behind.get(), beyond.get()})
        partition->add(o);
    // Looking along +X from the origin, 100 deep.
    Frustum frustum;
    frustum.setup(1.0f, 100.0f, 0.6f, 0.5f);
    // Turning by -pi/2 about z points the frustum's +Y opening along +X. So the object at 20 is
    // inside, the one at -20 is behind the apex, and the one at 500 is past the far distance of
    // 100.
    frustum.update(Transform(Quaternion(Vector3(0, 0, 1), -1.5707964f), Vector3(), Vector3(1, 1, 1)));

    PartitionQuery query(heap);
    query.shape = &frustum;
    partition->collect(query);
    EXPECT_EQ(results(query), std::vector<Object*>{ahead.get()});
}

TEST_F(PartitionTest, QueriesMatchABruteForceAnswerOnRandomObjects)
{
    std::mt19937 random(20261214);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_real_distribution<float> stretch(0.3f, 3.0f);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    std::uniform_int_distribution<int> typeOf(Object::OT_CAMERA, Object::OT_GUI);
    std::bernoulli_distribution withVolume(0.9);
    // The model's sphere: centre (2, 0, 0), radius 1, so turns and scales move it.
    const Vector3 modelCentre(2, 0, 0);
    struct Placed
    {
        SharedPtr<Object> object;
        bool hasVolume;
        Vector3 centre;
        float radius;
    };
    std::vector<Placed> objects;
    auto place = [&](Placed& placed, bool turnAndScale) {
        Vector3 position(coordinate(random), coordinate(random), coordinate(random));
        Quaternion turn;
        Vector3 scale(1, 1, 1);
        if (turnAndScale) {
            turn = Quaternion(Vector3(coordinate(random), coordinate(random), coordinate(random)).normalized(),
                              angle(random));
            scale = Vector3(stretch(random), stretch(random), stretch(random));
        }
        placed.object->setPosition(position);
        placed.object->setRotation(turn);
        placed.object->setScale(scale);
        // The model centre is scaled, then turned, then offset. For example, scale (2, 1, 1) with
        // no turn puts the centre at position + (4, 0, 0).
        placed.centre = position + turn.rotVector3(scale * modelCentre);
        // The sphere grows by the largest scale axis. For example, scale (2, 1, 0.5) gives radius
        // 2.
        placed.radius = std::fmax(scale.x, std::fmax(scale.y, scale.z));
    };
    for (int i = 0; i < 300; ++i) {
        Placed placed{SharedPtr<Object>(new Object(static_cast<Object::Type>(typeOf(random)))),
                      withVolume(random),
                      {},
                      0.0f};
        if (placed.hasVolume)
            placed.object->set_model(makeModel({makeSurface({Vector3(1, 0, 0), Vector3(3, 0, 0)})}).get());
        place(placed, false);
        partition->add(placed.object.get());
        objects.push_back(placed);
    }

    Sphere sphere(Vector3(10, -5, 20), 25.0f);
    // Apex at `apex`, opening along the turned +Y, 60 deep, half-angles 0.6 (x) and 0.5 (z).
    const Vector3 apex(-5, -40, 3);
    const Quaternion view(Vector3(0, 0, 1), 0.7f);
    const float depth = 60.0f, angleX = 0.6f, angleZ = 0.5f;
    Frustum frustum;
    frustum.setup(1.0f, depth, angleX, angleZ);
    frustum.update(Transform(view, apex, Vector3(1, 1, 1)));
    // Its five face planes in its own frame, outward: n.p <= offset inside.
    struct Plane
    {
        Vector3 n;
        float offset;
    };
    // Side planes pass through the apex, tilted by the half-angles; the last plane caps the depth
    // at y = 60.
    const Plane planes[] = {{{std::cos(angleX), -std::sin(angleX), 0}, 0},
                            {{-std::cos(angleX), -std::sin(angleX), 0}, 0},
                            {{0, -std::sin(angleZ), std::cos(angleZ)}, 0},
                            {{0, -std::sin(angleZ), -std::cos(angleZ)}, 0},
                            {{0, 1, 0}, depth}};
    auto inside = [&](const Vector3& p) {
        for (const Plane& plane : planes) {
            if (plane.n.dot(p) > plane.offset)
                return false;
        }
        return true;
    };

    // What a query must answer; Either is left to the test (spheres near the frustum's edges,
    // where a plane test keeps spheres that are really outside).
    enum Answer
    {
        In,
        Out,
        Either
    };
    auto againstSphere = [&](const Placed& p) {
        return (p.centre - sphere.centre).length() <= p.radius + sphere.radius ? In : Out;
    };
    auto againstFrustum = [&](const Placed& p) {
        // Brings the sphere centre into the frustum's frame by undoing the view turn about the
        // apex.
        const Vector3 local = view.inverse().rotVector3(p.centre - apex);
        if (inside(local))
            return In;
        for (const Plane& plane : planes) {
            float distance = plane.n.dot(local) - plane.offset;
            // Wholly behind one plane, or reaching through a face from in front of it.
            if (distance > p.radius)
                return Out;
            // Projecting the centre onto the face, nudged just past the plane by the 1.0001
            // factor, tells whether the sphere touches that face itself rather than only its edge.
            if (distance > 0.0f && inside(local - plane.n * (distance * 1.0001f)))
                return In;
        }
        // Spheres that pass neither check lie near an edge or corner, where a plane test may keep
        // them, so either answer is accepted.
        return Either;
    };
    struct Case
    {
        const char* name;
        std::vector<Object::Type> types;
        const Shape* shape;
        std::function<Answer(const Placed&)> answer;
    };
    const Case cases[] = {
        {"every type, no shape", {}, nullptr, nullptr},
        {"two types, no shape", {Object::OT_GUI, Object::OT_DEFAULT}, nullptr, nullptr},
        {"sphere", {}, &sphere, againstSphere},
        {"sphere, three types", {Object::OT_LIGHT, Object::OT_CAMERA, Object::OT_EMITTER}, &sphere, againstSphere},
        {"frustum", {}, &frustum, againstFrustum},
        {"frustum, two types", {Object::OT_DEFAULT, Object::OT_LIGHT}, &frustum, againstFrustum},
    };
    for (bool turnAndScale : {false, true}) {
        SCOPED_TRACE(turnAndScale ? "moved, turned and scaled" : "moved");
        // The second pass turns and scales every object already in the partition, so the queries
        // also check that volumes follow later transform changes.
        if (turnAndScale) {
            for (Placed& placed : objects)
                place(placed, true);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Type list order, then the order of adding; every type in ascending order without a list.
            std::vector<Object::Type> order = c.types;
            if (order.empty())
                order = {Object::OT_CAMERA, Object::OT_DEFAULT, Object::OT_EMITTER, Object::OT_LIGHT, Object::OT_GUI};
            PartitionQuery query(heap);
            for (Object::Type type : c.types)
                query.types.add(type);
            query.shape = c.shape;
            partition->collect(query);
            const std::vector<Object*> got = results(query);

            // Walk the candidates in the expected order against the results.
            size_t next = 0;
            uint32_t tested = 0, in = 0, out = 0;
            for (Object::Type type : order) {
                for (const Placed& p : objects) {
                    if (p.object->get_objectType() != type)
                        continue;
                    ++tested;
                    // Cases without a shape, and objects without a volume, must always be
                    // returned.
                    const Answer want = c.answer && p.hasVolume ? c.answer(p) : In;
                    const bool returned = next < got.size() && got[next] == p.object.get();
                    if (returned)
                        ++next;
                    if (want == In) {
                        ++in;
                        EXPECT_TRUE(returned)
                            << "missed the object at " << p.centre.x << ", " << p.centre.y << ", " << p.centre.z;
                    } else if (want == Out) {
                        ++out;
                        EXPECT_FALSE(returned)
                            << "returned the object at " << p.centre.x << ", " << p.centre.y << ", " << p.centre.z;
                    }
                }
            }
            // Any result not matched in the walk means an extra, duplicated or misordered object.
            EXPECT_EQ(next, got.size()) << "results out of order or not candidates";
            // Every candidate of a listed type counts as tested, whether or not it has a volume.
            EXPECT_EQ(query.objectsTested, tested);
            if (c.shape != nullptr) {
                // The shape must really cut the set down.
                EXPECT_GT(in, 0u);
                EXPECT_GT(out, 0u);
            }
        }
    }
}
