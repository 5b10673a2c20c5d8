/*
 * Tests how a Proxy turns added geometries into Bullet shapes. It checks whether a lone geom
 * becomes the body's shape or a compound child, and how masses and sizes follow dimensions, scale
 * and density. It also covers how copies share triangle data, how model surfaces and shapes
 * convert, and how an empty convex hull keeps its body out of Bullet until it has points. The
 * GeomTest fixture gives each test one static proxy from the fixture's world and reads the body's
 * shape back through bodyShape and compound. cubeMesh supplies a unit cube that serves as hull
 * points, triangle mesh and model surface.
 */
#include "physics/Geom.h"

#include "core/String.h"
#include "math/AABox.h"
#include "math/Box.h"
#include "math/Convex.h"
#include "math/Sphere.h"
#include "physics/BulletUtils.h"
#include "physics/KinematicCharacterProxy.h"
#include "physics/Proxy.h"
#include "physics/World.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"
#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/FatalError.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace qalder;
using qalder::test::fatalText;

namespace {

struct GeomTest : PhysicsFixture
{
    // Created static; tests add geoms to it and inspect its body's shape, and some reset it to see
    // what outlives it.
    SharedPtr<Proxy> proxy{world->createProxy(PT_STATIC)};

    btCollisionShape* bodyShape() const { return proxy->getBody()->getCollisionShape(); }
    btCompoundShape* compound() const
    {
        btCollisionShape* shape = bodyShape();
        // Returns null when the body has no shape or a non-compound one, so tests ASSERT on it
        // before calling child accessors.
        return shape && shape->isCompound() ? static_cast<btCompoundShape*>(shape) : nullptr;
    }
};

// Builds an offset with a default rotation; the scale defaults to one on each axis, so placed(p)
// only moves a geom.
Transform placed(const Vector3& position, const Vector3& scale = Vector3(1.0f, 1.0f, 1.0f))
{
    return Transform(Quaternion(), position, scale);
}

/// A unit cube's eight corners and twelve triangles.
SharedPtr<Mesh> cubeMesh()
{
    SharedPtr<Mesh> mesh(new Mesh());
    // Bits 0, 1 and 2 of i pick the sign of x, y and z: i = 5 (binary 101) gives (0.5, -0.5, 0.5).
    for (int i = 0; i < 8; ++i)
        mesh->positions.add(Vector3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
    // Thirty-six indices, two triangles per face; the first pair 0,1,3 and 0,3,2 uses the four
    // corners with bit 2 clear, the z = -0.5 face.
    const uint32_t faces[] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                              2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    for (uint32_t index : faces)
        mesh->indices.add(index);
    return mesh;
}

} // namespace

TEST_F(GeomTest, FirstCentredGeomGoesOnTheBodyAndMoreMakeACompound)
{
    proxy->addBox(1.0f, 1.0f, 1.0f);
    btCollisionShape* first = proxy->getGeoms()[0]->getShape();
    // A first geom with no offset is the body's collision shape itself, with no compound around
    // it.
    EXPECT_EQ(bodyShape(), first);
    proxy->addSphere(1.0f, 1.0f, placed(Vector3(0.0f, 2.0f, 0.0f)));
    // The sphere's offset of (0, 2, 0) forces a compound: the box moves into it as child 0 and the
    // sphere goes in as child 1 at its offset.
    ASSERT_NE(compound(), nullptr);
    ASSERT_EQ(compound()->getNumChildShapes(), 2);
    EXPECT_EQ(compound()->getChildShape(0), first);
    expectNearVector(fromBt(compound()->getChildTransform(1).getOrigin()), Vector3(0.0f, 2.0f, 0.0f));
    // A third joins the same compound.
    proxy->addCone(1.0f, 1.0f);
    EXPECT_EQ(compound()->getNumChildShapes(), 3);

    // Moving one geom moves only its child.
    proxy->getGeoms()[1]->setTransform(placed(Vector3(0.0f, 3.0f, 0.0f)));
    expectNearVector(fromBt(compound()->getChildTransform(0).getOrigin()), Vector3());
    expectNearVector(fromBt(compound()->getChildTransform(1).getOrigin()), Vector3(0.0f, 3.0f, 0.0f));
}

TEST_F(GeomTest, OffCentreFirstGeomSitsAloneInACompound)
{
    // Even as the only geom, an offset shape needs a compound child transform, here with origin
    // (1, 0, 0); the geom's own shape stays a plain box.
    proxy->addBox(1.0f, 1.0f, 1.0f, 1.0f, placed(Vector3(1.0f, 0.0f, 0.0f)));
    ASSERT_NE(compound(), nullptr);
    ASSERT_EQ(compound()->getNumChildShapes(), 1);
    expectNearVector(fromBt(compound()->getChildTransform(0).getOrigin()), Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(proxy->getGeoms()[0]->getShape()->getShapeType(), BOX_SHAPE_PROXYTYPE);
}

TEST_F(GeomTest, MassesAndSizesFollowTheScaledDimensions)
{
    struct Case
    {
        const char* name;
        std::function<void(Proxy&)> add;
        float mass;
        int type;
    };
    const float pi = 3.14159265f;
    // Each mass is volume times density. The box's size (2, 2, 2) scaled by (1, 2, 1) is (2, 4,
    // 2), volume 16, and times the fourth argument 3 that gives 48. The capsule is a unit sphere
    // plus a cylinder of radius 1 and length 2, π(4/3 + 2). The cylinder is π·0.5²·4. The scaled
    // sphere comes out with radius 2, (4/3)·π·8. The hull is the unit cube, mass 1. Triangle
    // meshes and planes carry no mass.
    const Case cases[] = {
        {"box", [](Proxy& p) { p.addBox(2.0f, 2.0f, 2.0f, 3.0f, placed(Vector3(), Vector3(1.0f, 2.0f, 1.0f))); }, 48.0f,
         BOX_SHAPE_PROXYTYPE},
        {"capsule", [](Proxy& p) { p.addCapsule(1.0f, 2.0f); }, pi * (4.0f / 3.0f + 2.0f),
         MULTI_SPHERE_SHAPE_PROXYTYPE},
        {"cone", [](Proxy& p) { p.addCone(1.0f, 3.0f, 2.0f); }, 2.0f * 1.0471976f * 3.0f, CONE_SHAPE_PROXYTYPE},
        {"cylinder", [](Proxy& p) { p.addCylinder(0.5f, 4.0f); }, pi * 0.25f * 4.0f, CYLINDER_SHAPE_PROXYTYPE},
        {"sphere scaled by (1, 2, 3)",
         [](Proxy& p) { p.addSphere(1.0f, 1.0f, placed(Vector3(), Vector3(1.0f, 2.0f, 3.0f))); },
         1.3333334f * pi * 8.0f, MULTI_SPHERE_SHAPE_PROXYTYPE},
        {"hull", [](Proxy& p) { p.addConvexHull(cubeMesh().get()); }, 1.0f, CONVEX_HULL_SHAPE_PROXYTYPE},
        {"triangle mesh", [](Proxy& p) { p.addTriangleMesh(cubeMesh().get()); }, 0.0f, TRIANGLE_MESH_SHAPE_PROXYTYPE},
        {"plane", [](Proxy& p) { p.addPlane(Vector3(0.0f, 1.0f, 0.0f), 0.0f); }, 0.0f, STATIC_PLANE_PROXYTYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh proxy per case, so get_mass and getGeoms()[0] reflect that case's one geom
        // alone.
        SharedPtr<Proxy> p(world->createProxy(PT_STATIC));
        c.add(*p);
        EXPECT_NEAR(p->get_mass(), c.mass, 1e-3f);
        ASSERT_EQ(p->getGeoms().count(), 1u);
        EXPECT_EQ(p->getGeoms()[0]->getShape()->getShapeType(), c.type);
    }

    SharedPtr<Proxy> box(world->createProxy(PT_STATIC));
    box->addBox(2.0f, 2.0f, 2.0f, 3.0f, placed(Vector3(), Vector3(1.0f, 2.0f, 1.0f)));
    // getSize returns the dimensions after scale; the copy below must keep them and the mass.
    expectNearVector(static_cast<BoxGeom*>(box->getGeoms()[0].get())->getSize(), Vector3(2.0f, 4.0f, 2.0f));
    SharedPtr<Proxy> copy(new Proxy(*box));
    expectNearVector(static_cast<BoxGeom*>(copy->getGeoms()[0].get())->getSize(), Vector3(2.0f, 4.0f, 2.0f));
    EXPECT_EQ(copy->get_mass(), box->get_mass());

    SharedPtr<Proxy> capsule(world->createProxy(PT_STATIC));
    capsule->addCapsule(1.0f, 2.0f);
    btVector3 low;
    btVector3 high;
    // With radius 1 and length 2 the capsule's box spans z from -(1 + 1) to 1 + 1, so its length
    // runs along Z; the 0.05 tolerance allows for Bullet's collision margin.
    capsule->getGeoms()[0]->getShape()->getAabb(btTransform::getIdentity(), low, high);
    EXPECT_NEAR(low.z(), -2.0f, 0.05f);
    EXPECT_NEAR(high.z(), 2.0f, 0.05f);
}

TEST_F(GeomTest, TriangleMeshCopiesShareTheirTriangles)
{
    // Adding the massless mesh afterwards leaves a mass set beforehand at 2.
    proxy->set_mass(2.0f);
    proxy->addTriangleMesh(cubeMesh().get());
    EXPECT_EQ(proxy->get_mass(), 2.0f);
    SharedPtr<Proxy> copy(new Proxy(*proxy));
    auto* original = static_cast<TriangleMeshGeom*>(proxy->getGeoms()[0].get());
    auto* shared = static_cast<TriangleMeshGeom*>(copy->getGeoms()[0].get());
    // The copy points at the same triangle data but wraps it in a shape of its own.
    EXPECT_EQ(original->getTriangles(), shared->getTriangles());
    EXPECT_NE(original->getShape(), shared->getShape());
    // Destroying the original proxy leaves the shared triangles alive for the copy, with all 12 of
    // the cube's triangles.
    proxy.reset();
    EXPECT_EQ(shared->getTriangles()->getNumTriangles(), 12);
    // A proxy holding a triangle mesh is refused a switch to dynamic with a fatal error.
    EXPECT_EQ(fatalText([&] { copy->set_type(PT_DYNAMIC); }),
              "This proxy can only be static, are you using static only geometries?");
}

TEST_F(GeomTest, HullVerticesAreCheckedAndScaled)
{
    // The hull's scale of 2 applies to each vertex as it is added, so (0, 1, 0) is stored as (0,
    // 2, 0).
    ConvexHullGeom* hull = proxy->addConvexHull(placed(Vector3(), Vector3(2.0f, 2.0f, 2.0f)));
    hull->addVertex(Vector3(1.0f, 0.0f, 0.0f));
    hull->addVertex(Vector3(0.0f, 1.0f, 0.0f));
    ASSERT_EQ(hull->getVertexCount(), 2u);
    expectNearVector(hull->getVertex(1), Vector3(0.0f, 2.0f, 0.0f));
    // Index 2 is one past the end and 0xFFFFFFFF the largest index; both hit the range check.
    EXPECT_EQ(fatalText([&] { hull->getVertex(2); }), "Array index out of range!");
    EXPECT_EQ(fatalText([&] { hull->getVertex(0xFFFFFFFFu); }), "Array index out of range!");
}

TEST_F(GeomTest, ModelSurfacesWithoutAMeshAreSkipped)
{
    SharedPtr<Model> model(new Model(String("m")));
    SharedPtr<Surface> empty(new Surface(PM_TRIANGLES));
    SharedPtr<Surface> solid(new Surface(PM_TRIANGLES));
    solid->setMesh(cubeMesh());
    // A surface with no mesh is passed over by both hull and triangle mesh building, so only the
    // solid cube's points reach the hull, at least its eight corners.
    model->surfaces.add(empty);
    model->surfaces.add(solid);
    ConvexHullGeom* hull = proxy->addConvexHull(model.get());
    EXPECT_GE(hull->getVertexCount(), 8u);
    proxy->addTriangleMesh(model.get());
    EXPECT_EQ(proxy->getGeoms().count(), 2u);
    // Given only the meshless surface there are no points at all, and hull building fails fatally.
    EXPECT_EQ(fatalText([&] { proxy->addConvexHull(empty.get()); }), "Failed to build convex hull!");
}

TEST_F(GeomTest, ModelCollisionShapesBecomeGeoms)
{
    Array<SharedPtr<Shape>> shapes;
    SharedPtr<Shape> box = makeAdopted<Box>();
    // The box's transform gives position (1, 0, 0) and scale (2, 3, 4); the scale becomes the
    // BoxGeom's size.
    static_cast<Box*>(box.get())->update(placed(Vector3(1.0f, 0.0f, 0.0f), Vector3(2.0f, 3.0f, 4.0f)));
    shapes.add(box);
    shapes.add(makeAdopted<Sphere>(Vector3(0.0f, 5.0f, 0.0f), 2.0f));
    SharedPtr<Mesh> cube = cubeMesh();
    shapes.add(makeAdopted<Convex>(cube->positions, cube->indices));
    // Each shape becomes one geom, in the order of the array.
    proxy->addGeom(shapes);
    ASSERT_EQ(proxy->getGeoms().count(), 3u);
    expectNearVector(static_cast<BoxGeom*>(proxy->getGeoms()[0].get())->getSize(), Vector3(2.0f, 3.0f, 4.0f));
    EXPECT_NEAR(static_cast<SphereGeom*>(proxy->getGeoms()[1].get())->getRadius(), 2.0f, 1e-6f);
    EXPECT_EQ(proxy->getGeoms()[2]->getShape()->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);

    Array<SharedPtr<Shape>> unsupported;
    // An AABox has no conversion, and passing one is fatal.
    unsupported.add(makeAdopted<AABox>());
    EXPECT_EQ(fatalText([&] { proxy->addGeom(unsupported); }), "Unsupported geometry type!");
}

TEST_F(GeomTest, ClearingTheBodyDetachesGeomsThatScriptsStillHold)
{
    proxy->addBox(1.0f, 1.0f, 1.0f);
    SharedPtr<Geom> held = proxy->getGeoms()[0];
    proxy->addSphere(1.0f, 1.0f, placed(Vector3(0.0f, 2.0f, 0.0f)));
    // clearBody detaches every geom, including one a caller still holds a SharedPtr to, by
    // clearing its proxy.
    proxy->clearBody();
    EXPECT_EQ(held->getProxy(), nullptr);
    proxy.reset();
    // With its proxy gone, the held geom still accepts a transform and keeps its box shape.
    held->setTransform(placed(Vector3(1.0f, 1.0f, 1.0f)));
    EXPECT_EQ(held->getShape()->getShapeType(), BOX_SHAPE_PROXYTYPE);
}

// A hull without points would crash Bullet's contact tests: the body (or a character's ghost)
// stays out of Bullet, while the proxy counts as in its world, until the first point comes.
TEST_F(GeomTest, AnEmptyHullWaitsOutsideBulletUntilItsFirstPoint)
{
    struct Case
    {
        const char* name;
        std::function<Proxy*(World&)> make;
        std::function<ConvexHullGeom*(Proxy&)> addHull;
        /// Where the entity comes to rest on the floor.
        float restingZ;
    };
    // restingZ 0.5 is half the unit cube's height, since the hull gets the cube's corners at ±0.5;
    // in the compound case the same-sized box sits at the entity's origin, below the hull placed
    // at z = 1.
    const Case cases[] = {
        {"dynamic body", [](World& w) { return w.createProxy(PT_DYNAMIC); }, [](Proxy& p) { return p.addConvexHull(); },
         0.5f},
        {"hull above a box in a compound", [](World& w) { return w.createProxy(PT_DYNAMIC); },
         [](Proxy& p) {
             p.addBox(1.0f, 1.0f, 1.0f);
             return p.addConvexHull(placed(Vector3(0.0f, 0.0f, 1.0f)));
         },
         0.5f},
        {"character", [](World& w) { return w.createCharacterProxy(); }, [](Proxy& p) { return p.addConvexHull(); },
         0.5f},
    };
    world->set_gravity(Vector3(0.0f, 0.0f, -9.8f));
    SharedPtr<Object> floor = makeBox(PT_STATIC, Vector3(0.0f, 0.0f, -0.5f), Vector3(20.0f, 20.0f, 1.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Object> object(new Object());
        // Starting 0.1 up lets the checks tell a body kept out of the simulation (still at 0.1)
        // from one that fell.
        object->setPosition(Vector3(0.0f, 0.0f, 0.1f));
        Proxy* p = c.make(*world);
        object->set_proxy(p);
        ConvexHullGeom* hull = c.addHull(*p);
        // The hull is still empty when the proxy is added to the world.
        world->addProxy(p);
        steps(30);
        // After 30 steps under gravity the proxy reports being in the world, yet it has no
        // broadphase handle and has not moved by a millionth.
        EXPECT_TRUE(p->isInWorld());
        EXPECT_EQ(p->getCollisionObject()->getBroadphaseHandle(), nullptr);
        EXPECT_NEAR(object->get_position().z, 0.1f, 1e-6f);

        const SharedPtr<Mesh> cube = cubeMesh();
        for (const Vector3& corner : cube->positions)
            hull->addVertex(corner);
        // Adding the points alone gives the collision object a broadphase handle, without another
        // addProxy.
        EXPECT_NE(p->getCollisionObject()->getBroadphaseHandle(), nullptr);
        steps(120);
        EXPECT_NEAR(object->get_position().z, c.restingZ, 0.1f);
        // Removed so the next case starts with only the floor in the world.
        world->removeProxy(p);
    }
}
