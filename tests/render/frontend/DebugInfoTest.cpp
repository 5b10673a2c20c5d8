// Debug lines rebuilt during a camera's collection and handed to its emissive bucket.
#include "render/frontend/DebugInfo.h"
#include "animation/Skeleton.h"
#include "physics/Geom.h"
#include "physics/Proxy.h"
#include "physics/World.h"
#include "render/frontend/Collector.h"
#include "render/frontend/DefaultMaterials.h"
#include "render/frontend/FrameExtraction.h"
#include "resources/ShaderSet.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Partition.h"
#include "scene/PrimitiveMeshes.h"
#include "scene/Scene.h"
#include "tests/render/FrameTestUtil.h"
#include "tests/support/VectorNear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace qalder;

namespace {

/// A ragdoll of the bones the test gives it.
class TestRagdoll : public ObjectRagdoll
{
public:
    // These hooks do nothing. The ragdoll exists to hand its bones to getBones.
    void setOwner(Object*) override {}
    void setPartition(Partition*) override {}
    void update(float) override {}
    void updateController(float) override {}
    void updateOwnerPosition() override {}
    // Raw pointers are appended to out, and the bones vector keeps those entities alive.
    void getBones(Array<Entity*>& out) const override
    {
        for (const SharedPtr<Entity>& bone : bones)
            out.add(bone.get());
    }

    std::vector<SharedPtr<Entity>> bones;
};

// The fixture places a camera at (0, -20, 0) carrying the shared debug info, and one object with a
// triangle surface at (3, 0, 0).
class DebugInfoTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        partition = SharedPtr<Partition>(new Partition());
        scene = SharedPtr<Scene>(new Scene(partition.get()));
        viewer = SharedPtr<Camera>(new Camera(60.0f, 1.0f, 1.0f, 100.0f));
        viewer->setPosition(0.0f, -20.0f, 0.0f);
        scene->add(viewer.get());
        // Attaching the debug info to the viewer is what makes collecting this camera rebuild the
        // debug meshes.
        viewer->set_debugInfoRef(debug);
        object = makeObject({makeSurface(makeTriangleMesh(), makeMaterial(MT_OPAQUE, DM_NORMAL))});
        object->setPosition(3.0f, 0.0f, 0.0f);
        scene->add(object.get());
    }
    void TearDown() override
    {
        scene->clear();
        FrameTest::TearDown();
    }

    /// Collects the viewer's view; returns its emissive bucket.
    ScratchArray<RenderPair>& collect(const DefaultMaterials* defaults = nullptr)
    {
        // The target gets empty window and shadow-light lists. The defaults stay null unless a
        // test passes a set of fallback materials.
        auto& windows = *makeFrameRecord<ScratchArray<RenderWindow*>>(&allocator, &allocator);
        auto& shadowLights = *makeFrameRecord<ScratchArray<RenderLight*>>(&allocator, &allocator);
        RenderCamera& view = *makeFrameRecord<RenderCamera>(&allocator, viewer.get(), &allocator);
        collectCamera(FrameTarget{&allocator, &windows, &shadowLights, defaults}, view);
        // Debug surfaces come back in the camera's emissive bucket, so that bucket is returned to
        // the test.
        return (*view.buckets)[SurfaceBucket::Emissive];
    }

    SharedPtr<DebugInfo> debug{new DebugInfo()};
    SharedPtr<Partition> partition;
    SharedPtr<Scene> scene;
    SharedPtr<Camera> viewer;
    SharedPtr<Object> object;
};

} // namespace

TEST_F(DebugInfoTest, SwitchedOffAddsNothing)
{
    // A center-of-mass switch and a default material are set, yet with no drawing part switched on
    // the emissive bucket stays empty.
    debug->set_ragdollCenterOfMass(true);
    debug->setDefaultMat(makeMaterial(MT_OPAQUE, DM_NORMAL).get());
    EXPECT_EQ(collect().count(), 0u);
    // No part gets a mesh, not even an empty one.
    for (uint32_t part = 0; part < DebugInfo::DP_COUNT; ++part)
        EXPECT_FALSE(debug->getMesh(static_cast<DebugInfo::Part>(part)));
}

TEST_F(DebugInfoTest, BoundingSpheresAreDrawnInWorldCoordinates)
{
    debug->set_boundingvolumes(true);
    debug->set_proxies(true);
    ScratchArray<RenderPair>& emissive = collect();
    // The object has no proxy, so switching proxies on adds no pair. Only the bounding-sphere pair
    // appears.
    ASSERT_EQ(emissive.count(), 1u) << "the proxies part stayed empty and adds no pair";
    const RenderPair& pair = emissive[0];
    // Object id 0, no object and an identity transform mean the line vertices are already in world
    // space.
    EXPECT_EQ(pair.key->objectId, 0u);
    EXPECT_EQ(objectOf(*pair.key, &allocator), nullptr);
    EXPECT_EQ(pair.key->transform, Transform());
    Surface* surface = pair.value->pendingSurface.get();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface, debug->getSurface(DebugInfo::DP_BOUNDING_SPHERES).get());
    EXPECT_EQ(surface->primitiveMode, 1);
    EXPECT_EQ(surface->material->mode, DM_EMISSIVE);
    expectColor(surface->material->color, BLUE);

    const Mesh& lines = *surface->mesh;
    // The expected counts come from a level-3 sphere mesh, so they follow that mesh rather than
    // fixed numbers.
    const uint32_t sphereVertices = createSphereMesh(3)->positions.count();
    ASSERT_EQ(lines.positions.count(), sphereVertices) << "one sphere for the one object";
    // Each triangle's three edges become three index pairs. That turns 3 indices into 6, which
    // doubles the count.
    EXPECT_EQ(lines.indices.count(), createSphereMesh(3)->indices.count() * 2) << "three edges per triangle";
    Vector3 centre(0.0f, 0.0f, 0.0f);
    for (const Vector3& p : lines.positions)
        centre += p;
    // The mean of the vertices is the sphere's centre. The object's x of 3 plus a bounds centre of
    // 0.5 gives the expected 3.5.
    centre = centre * (1.0f / float(sphereVertices));
    // Around the triangle's bounds, moved with the object.
    EXPECT_NEAR(centre.x, 3.5f, 1e-3f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-3f);

    // Rebuilt every frame: the next collection starts from a fresh mesh.
    collect();
    // A second collection still holds one sphere's vertices, not two, so the mesh is not appended
    // to across frames.
    EXPECT_EQ(debug->getMesh(DebugInfo::DP_BOUNDING_SPHERES)->positions.count(), sphereVertices);
}

TEST_F(DebugInfoTest, ShadowCascadesDrawTheirVolumes)
{
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    // Giving the sun a shadow map is what produces the cascades whose volumes are drawn.
    sun->setShadowMap(TX_64, TX_64);
    scene->add(sun.get());
    debug->set_collectVolumes(true);
    ScratchArray<RenderPair>& emissive = collect();
    ASSERT_EQ(emissive.count(), 1u);
    expectColor(emissive[0].value->pendingSurface->material->color, PURPLE);
    const Mesh& lines = *debug->getMesh(DebugInfo::DP_COLLECTED_VOLUMES);
    // A box has 12 edges at 2 endpoints each, giving 24 positions, plus the vertices of one
    // level-3 sphere for its centre.
    const uint32_t perBox = 12 * 2 + createSphereMesh(3)->positions.count();
    EXPECT_EQ(lines.positions.count(), 3 * perBox) << "three cascades, each box with its centre sphere";
}

TEST_F(DebugInfoTest, DebugSurfacesDrawWithTheUnlitFallback)
{
    DefaultMaterials defaults;
    // Every slot gets a distinct shader set, so the pointer compared below identifies the one slot
    // it came from.
    for (uint32_t i = 0; i < DefaultMaterials::SlotCount; ++i) {
        SharedPtr<Material> material(new Material(MT_OPAQUE));
        material->setShaderSet(new ShaderSet());
        defaults.set(static_cast<DefaultMaterials::Slot>(i), material);
    }
    debug->set_boundingvolumes(true);
    ScratchArray<RenderPair>& emissive = collect(&defaults);
    ASSERT_EQ(emissive.count(), 1u);
    Material& material = *emissive[0].value->pendingSurface->material;
    // The debug surface takes UnlitMat's shader set but keeps its own blue colour.
    EXPECT_EQ(material.shaderSet.get(), defaults.get(DefaultMaterials::Slot::UnlitMat)->shaderSet.get());
    expectColor(material.color, BLUE);
}

TEST_F(DebugInfoTest, ProxiesDrawTheGeomsOfTheObjectAndOfItsRagdollBones)
{
    SharedPtr<World> world(new World(nullptr));
    Proxy* proxy = world->createProxy(PT_STATIC);
    object->set_proxy(proxy);
    // A box of 2 by 4 by 6 has half extents 1, 2 and 3, which the corner checks below expect.
    proxy->addBox(2.0f, 4.0f, 6.0f);
    auto* ragdoll = new TestRagdoll;
    object->set_ragdoll(ragdoll);
    ragdoll->bones.push_back(SharedPtr<Entity>(new Entity()));
    ragdoll->bones.back()->setPosition(0.0f, 0.0f, 10.0f);
    Proxy* boneProxy = world->createProxy(PT_STATIC);
    ragdoll->bones.back()->set_proxy(boneProxy);
    boneProxy->addSphere(2.0f);
    // The second bone has no proxy, so it adds no lines.
    ragdoll->bones.push_back(SharedPtr<Entity>(new Entity()));

    debug->set_proxies(true);
    ScratchArray<RenderPair>& emissive = collect();
    ASSERT_EQ(emissive.count(), 1u);
    expectColor(emissive[0].value->pendingSurface->material->color, RED);
    const Mesh& lines = *debug->getMesh(DebugInfo::DP_PROXIES);
    const SharedPtr<Mesh> sphere = createSphereMesh(3);
    // The count is the box's 24 line endpoints followed by the vertices of one level-3 sphere for
    // the bone.
    ASSERT_EQ(lines.positions.count(), 24u + sphere->positions.count()) << "the box's twelve edges, the bone's sphere";
    EXPECT_EQ(lines.indices.count(), 24u + sphere->indices.count() * 2);
    // The box's corners, around the object at (3, 0, 0), at its full size.
    for (uint32_t i = 0; i < 24; ++i) {
        const Vector3& p = lines.positions[i];
        // Each corner lies 1, 2 and 3 away from the object at (3, 0, 0), so the box is drawn at
        // full size and not at half size.
        EXPECT_NEAR(std::fabs(p.x - 3.0f), 1.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(p.y), 2.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(p.z), 3.0f, 1e-4f);
    }
    // The bone's sphere, of its radius, around the bone.
    for (uint32_t i = 24; i < lines.positions.count(); ++i)
        EXPECT_NEAR((lines.positions[i] - Vector3(0.0f, 0.0f, 10.0f)).length(), 2.0f, 1e-4f);
    // The scene is cleared and the object released while the world that owns their proxies is
    // still alive.
    scene->clear();
    object = nullptr;
}

TEST_F(DebugInfoTest, EachGeomKindIsDrawnAtItsSizeAlongTheBodysAxes)
{
    // min and max are the expected extents relative to the object's position. A capsule of radius
    // 1 and length 4 reaches 4 / 2 + 1 = 3 along z, while a cone or cylinder of the same size
    // reaches only 4 / 2 = 2.
    struct Case
    {
        const char* name;
        std::function<void(Proxy&)> add;
        Vector3 min, max;
    };
    // Capsules, cones and cylinders run along the body's Z axis.
    const Case cases[] = {
        {"box", [](Proxy& p) { p.addBox(2.0f, 4.0f, 6.0f); }, {-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f}},
        {"sphere", [](Proxy& p) { p.addSphere(2.0f); }, {-2.0f, -2.0f, -2.0f}, {2.0f, 2.0f, 2.0f}},
        {"capsule", [](Proxy& p) { p.addCapsule(1.0f, 4.0f); }, {-1.0f, -1.0f, -3.0f}, {1.0f, 1.0f, 3.0f}},
        {"cone", [](Proxy& p) { p.addCone(1.0f, 4.0f); }, {-1.0f, -1.0f, -2.0f}, {1.0f, 1.0f, 2.0f}},
        {"cylinder", [](Proxy& p) { p.addCylinder(1.0f, 4.0f); }, {-1.0f, -1.0f, -2.0f}, {1.0f, 1.0f, 2.0f}},
        {"convex hull",
         [](Proxy& p) {
             // The four hull points give bounds of -1 to 1 on x, 0 to 2 on y and 0 to 3 on z,
             // unlike the shapes centred on the body.
             ConvexHullGeom* hull = p.addConvexHull();
             for (const Vector3& point : {Vector3(-1.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f),
                                          Vector3(0.0f, 2.0f, 0.0f), Vector3(0.0f, 0.0f, 3.0f)})
                 hull->addVertex(point);
         },
         {-1.0f, 0.0f, 0.0f},
         {1.0f, 2.0f, 3.0f}},
    };
    SharedPtr<World> world(new World(nullptr));
    debug->set_proxies(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets a new proxy on the object, so only that case's geom is drawn.
        Proxy* proxy = world->createProxy(PT_STATIC);
        object->set_proxy(proxy);
        c.add(*proxy);
        collect();
        const Mesh& lines = *debug->getMesh(DebugInfo::DP_PROXIES);
        ASSERT_FALSE(lines.positions.isEmpty());
        // The box around all line vertices, less the object's position, is compared axis by axis
        // with the case's extents.
        AABox bounds = computeBoundingBox(lines.positions);
        const Vector3 at(3.0f, 0.0f, 0.0f);
        for (int axis = 0; axis < 3; ++axis) {
            // Round meshes reach their radius only where a vertex lies on the axis.
            EXPECT_NEAR((&bounds.min.x)[axis] - (&at.x)[axis], (&c.min.x)[axis], 0.05f) << "axis " << axis;
            EXPECT_NEAR((&bounds.max.x)[axis] - (&at.x)[axis], (&c.max.x)[axis], 0.05f) << "axis " << axis;
        }
    }
    scene->clear();
    object = nullptr;
}

TEST_F(DebugInfoTest, SkeletonsDrawALineFromEachParentToItsBoneAtTheBonesPositions)
{
    // The skeleton maker lets the model build a skeleton from its bind poses, which the check
    // below relies on.
    setSkeletonMaker(&makeSkeleton); // the frame fixture takes it out again
    // A shoulder and an elbow below it, posed in model space; the object stands at (3, 0, 0).
    Array<qBindPose>& poses = object->get_model()->bindPoses;
    qBindPose shoulder;
    shoulder.name = "shoulder";
    shoulder.pose.setPosition(0.0f, 0.0f, 1.0f);
    poses.add(shoulder);
    qBindPose elbow;
    elbow.name = "elbow";
    elbow.pose.setPosition(1.0f, 0.0f, 3.0f);
    elbow.parent = 0;
    poses.add(elbow);
    ASSERT_NE(dynamic_cast<Skeleton*>(object->get_skeleton()), nullptr);

    debug->set_skeletons(true);
    // The offset moves every drawn point by 0.5 along y.
    debug->setSkeletonOffset(Vector3(0.0f, 0.5f, 0.0f));
    ScratchArray<RenderPair>& emissive = collect();
    // The bones pair comes before the joints pair in the bucket.
    ASSERT_EQ(emissive.count(), 2u) << "bones, then joints";
    EXPECT_EQ(emissive[0].value->pendingSurface.get(), debug->getSurface(DebugInfo::DP_SKELETON_BONES).get());
    EXPECT_EQ(emissive[0].value->pendingSurface->primitiveMode, 1);
    expectColor(emissive[0].value->pendingSurface->material->color, GREEN);
    EXPECT_EQ(emissive[1].value->pendingSurface.get(), debug->getSurface(DebugInfo::DP_SKELETON_JOINTS).get());
    EXPECT_EQ(emissive[1].value->pendingSurface->primitiveMode, 0);
    expectColor(emissive[1].value->pendingSurface->material->color, MAGENTA);

    // The root has no parent and draws no line of its own. The skin matrices of a skeleton in
    // its bind pose are identities: the ends come from the bones' world poses.
    const Vector3 shoulderAt(3.0f, 0.5f, 1.0f);
    const Vector3 elbowAt(4.0f, 0.5f, 3.0f);
    // Both parts hold the same two points and index them 0, 1.
    for (DebugInfo::Part part : {DebugInfo::DP_SKELETON_BONES, DebugInfo::DP_SKELETON_JOINTS}) {
        SCOPED_TRACE(part);
        const Mesh& mesh = *debug->getMesh(part);
        ASSERT_EQ(mesh.positions.count(), 2u);
        test::expectVectorNear(mesh.positions[0], shoulderAt, 1e-5f);
        test::expectVectorNear(mesh.positions[1], elbowAt, 1e-5f);
        ASSERT_EQ(mesh.indices.count(), 2u) << "the renderer draws meshes by their indices";
        EXPECT_EQ(mesh.indices[0], 0u);
        EXPECT_EQ(mesh.indices[1], 1u);
    }
    scene->clear();
    object = nullptr;
}
