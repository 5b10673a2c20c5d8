/*
 * Tests an Object's bounding volume, the order in which a change reaches the volume, the partition
 * and the observers, and the world bounds the partition relies on. Further tests cover cloning,
 * model locators as children of the object, and BoundingVolume construction. RecordingPartition
 * stores each mask it is told of and the sphere centre at that moment; a centre that already
 * matches the new position shows the volume moved first. sphereOf casts the volume's shape to a
 * Sphere, so it is only valid for objects whose volume is a sphere.
 */
#include "scene/Object.h"
#include "math/AABox.h"
#include "math/Sphere.h"
#include "scene/BoundingVolume.h"
#include "scene/Link.h"
#include "scene/Locator.h"
#include "scene/Partition.h"
#include "scene/PartitionQuery.h"
#include "scene/Scene.h"
#include "tests/scene/ModelFixtures.h"
#include "tests/scene/SceneTestUtil.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qalder;

namespace {

/// Records the masks the partition hears of, to show the order of a change.
class RecordingPartition : public Partition
{
public:
    // Reads the centre during the call, so it shows the volume as it stands when the partition is
    // told, not after.
    void objectMoved(Object* object, Observable::UpdateType type) override
    {
        masks.push_back(type);
        centreSeen = static_cast<Sphere*>(object->getVolume()->getShape())->centre;
    }
    std::vector<int> masks;
    Vector3 centreSeen;
};

// Requires a volume to be present, and the cast assumes its shape is a Sphere.
const Sphere& sphereOf(const Object& object)
{
    return *static_cast<const Sphere*>(object.getVolume()->getShape());
}

} // namespace

TEST(Object, VolumeIsASphereAroundTheLiveMeshesOfTheModel)
{
    SharedPtr<Object> object(new Object());
    EXPECT_EQ(object->getVolume(), nullptr);

    // The points (0,0,0) and (2,0,0) give a centre of (1,0,0) and a radius of 1.
    object->set_model(makeModel({makeSurface({Vector3(0, 0, 0), Vector3(2, 0, 0)})}).get());
    ASSERT_NE(object->getVolume(), nullptr);
    expectNear(sphereOf(*object).centre, Vector3(1, 0, 0));
    EXPECT_FLOAT_EQ(sphereOf(*object).radius, 1.0f);

    // Two surfaces: one sphere around the vertices of both.
    object->set_model(makeModel({makeSurface({Vector3(0, 0, 0)}), makeSurface({Vector3(0, 4, 0)})}).get());
    expectNear(sphereOf(*object).centre, Vector3(0, 2, 0));
    EXPECT_FLOAT_EQ(sphereOf(*object).radius, 2.0f);

    // A surface without a mesh gives no vertices, so no volume is made, and a null model clears
    // the volume.
    object->set_model(makeModel({makeSurface({})}).get());
    EXPECT_EQ(object->getVolume(), nullptr);
    object->set_model(makeModel({makeSurface({Vector3(1, 1, 1)})}).get());
    object->set_model(nullptr);
    EXPECT_EQ(object->getVolume(), nullptr);
}

TEST(Object, AChangeMovesTheVolumeBeforeThePartitionAndTheObservers)
{
    SharedPtr<RecordingPartition> partition(new RecordingPartition());
    SharedPtr<Object> object(new Object());
    object->set_model(makeModel({makeSurface({Vector3(-1, 0, 0), Vector3(1, 0, 0)})}).get());
    partition->add(object.get());
    MaskRecorder recorder(object.get());

    object->setPosition(5, 0, 0);
    // The mesh is centred on the origin, so after moving to (5,0,0) the partition must already see
    // that centre.
    expectNear(partition->centreSeen, Vector3(5, 0, 0));
    EXPECT_EQ(partition->masks, std::vector<int>{2});
    EXPECT_EQ(recorder.masks, std::vector<int>{2});

    // notifyExcept gives the partition the mask and the observers 255.
    object->notifyExcept(nullptr, 2);
    EXPECT_EQ(partition->masks, (std::vector<int>{2, 2}));
    EXPECT_EQ(recorder.masks, (std::vector<int>{2, 255}));
    partition->remove(object.get());
}

// The kept bounds follow every move, turn, scale and volume change, and the node holding the
// object sees them: a query finds it where it went, and only there.
TEST(Object, WorldBoundsFollowTheVolumeIntoThePartition)
{
    SharedPtr<Partition> partition(new Partition());
    SharedPtr<Object> object(new Object());
    // Before any model is set, the bounds are flagged Everywhere.
    EXPECT_TRUE(object->getWorldBounds().flags & WorldBounds::Everywhere);
    object->set_model(makeModel({makeSurface({Vector3(-1, 0, 0), Vector3(1, 0, 0)})}).get());
    partition->add(object.get());
    auto boundsNow = [&] {
        AABox box;
        object->getVolume()->getShape()->getBounds(box);
        return box;
    };
    // Counts a match only if the one object is found; the probe is a sphere of radius 0.5.
    auto found = [&](const Vector3& at) {
        Sphere probe(at, 0.5f);
        PartitionQuery query;
        query.shape = &probe;
        partition->collect(query);
        return query.results.count() == 1;
    };
    const struct
    {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"move", [&] { object->setPosition(20, 0, 0); }},
        {"turn", [&] { object->setRotation(Vector3(0, 0, 1), 1.0f); }},
        {"scale", [&] { object->setScale(3.0f); }},
        {"volume",
         [&] {
             object->set_model(makeModel({makeSurface({Vector3(0, 0, 0), Vector3(0, 8, 0)})}).get());
         }},
    };
    // The changes build on one another: a move to x=20, a turn, a scale of 3, then a taller model.
    // After each one the kept bounds must equal the shape's box, a probe at the box centre must
    // find the object, and a probe 2 units past max on every axis must not.
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.apply();
        const AABox box = boundsNow();
        expectNear(object->getWorldBounds().min, box.min);
        expectNear(object->getWorldBounds().max, box.max);
        EXPECT_FALSE(object->getWorldBounds().flags & WorldBounds::Everywhere);
        EXPECT_TRUE(found((box.min + box.max) * 0.5f));
        EXPECT_FALSE(found(box.max + Vector3(2, 2, 2)));
    }
    partition->remove(object.get());
}

// A clone of an OT_LIGHT object comes back as OT_DEFAULT. It has its own model and shape, its
// volume is owned by the clone, and it is in no partition.
TEST(Object, CopyIsDeepAndOfTheDefaultType)
{
    SharedPtr<Object> source(new Object(Object::OT_LIGHT));
    source->set_model(makeModel({makeSurface({Vector3(0, 0, 0), Vector3(0, 0, 2)}, "a")}).get());
    source->setPosition(3, 0, 0);
    SharedPtr<Object> copy(source->clone());
    EXPECT_EQ(copy->get_objectType(), Object::OT_DEFAULT);
    ASSERT_NE(copy->get_model(), nullptr);
    EXPECT_NE(copy->get_model(), source->get_model());
    ASSERT_NE(copy->getVolume(), nullptr);
    EXPECT_NE(copy->getVolume()->getShape(), source->getVolume()->getShape());
    EXPECT_EQ(copy->getVolume()->getOwner(), copy.get());
    EXPECT_EQ(copy->getPartition(), nullptr);

    // The copy's volume follows the copy, not the source.
    copy->setPosition(0, 0, 0);
    // The points (0,0,0) and (0,0,2) centre on (0,0,1). The clone, moved to the origin, gives
    // (0,0,1), while the source stays offset by its x of 3.
    expectNear(sphereOf(*copy).centre, Vector3(0, 0, 1));
    expectNear(sphereOf(*source).centre, Vector3(3, 0, 1));
}

TEST(Object, ModelLocatorsBecomeChildrenAtTheirOffset)
{
    SharedPtr<Model> model = makeModel({});
    Transform offset;
    offset.setPosition(0, 1, 0);
    model->locators.add(SharedPtr<Locator>(new Locator(String("muzzle"), offset)));
    SharedPtr<Object> object(new Object());
    object->setPosition(10, 0, 0);
    // The object is positioned before the model is set, and the locator still starts at object
    // position plus offset: (10,0,0) + (0,1,0) = (10,1,0).
    object->set_model(model.get());
    EXPECT_EQ(object->getLocatorCount(), 1u);
    Locator* muzzle = object->getLocator(String("muzzle"));
    ASSERT_NE(muzzle, nullptr);
    expectNear(muzzle->get_position(), Vector3(10, 1, 0));
    // Moving the object moves its locator child as well, to (10,1,5).
    object->translate(0, 0, 5);
    expectNear(muzzle->get_position(), Vector3(10, 1, 5));
    EXPECT_EQ(object->getLocator(0u), muzzle);
    EXPECT_EQ(object->getLocator(1u), nullptr);
    EXPECT_EQ(object->getLocator(String("none")), nullptr);
}

TEST(Object, LocatorByIndexWithoutLocatorsLogsAndAnswersNull)
{
    SharedPtr<Object> object(new Object());
    test::LogCapture log;
    // An object with no model logs an error for an index lookup instead of only returning null.
    EXPECT_EQ(object->getLocator(0u), nullptr);
    EXPECT_TRUE(log.hasLine("ERROR - Object.getLocator(): this object has no model, or the model has no locators"));
}

TEST(BoundingVolume, UnknownShapeTypeIsFatal)
{
    SharedPtr<Object> object(new Object());
    // A shape type the constructor does not know throws QalderException rather than building no
    // shape.
    EXPECT_THROW(BoundingVolume(object.get(), Transform(), 5), QalderException);
}

TEST(BoundingVolume, BuildsEachKnownShapeAndPlacesIt)
{
    SharedPtr<Object> object(new Object());
    object->setPosition(1, 2, 3);
    // Each known type must build a shape that reports that same type.
    for (uint32_t type : {ST_BOX, ST_PYRAMID, ST_FRUSTUM, ST_SPHERE}) {
        SCOPED_TRACE(type);
        BoundingVolume volume(object.get(), Transform(), type);
        ASSERT_NE(volume.getShape(), nullptr);
        EXPECT_EQ(volume.getShape()->getType(), type);
    }
    BoundingVolume sphere(object.get(), Transform(), ST_SPHERE);
    // With a default transform, the sphere is centred on the owner's position.
    expectNear(static_cast<Sphere*>(sphere.getShape())->centre, Vector3(1, 2, 3));
}
