// Debug lines rebuilt during a camera's collection and handed to its emissive bucket.
#include "render/DebugInfo.h"
#include "render/Collector.h"
#include "render/DefaultMaterials.h"
#include "render/FrameExtraction.h"
#include "resources/ShaderSet.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Partition.h"
#include "scene/PrimitiveMeshes.h"
#include "scene/Scene.h"
#include "tests/render/FrameTestUtil.h"

#include <gtest/gtest.h>

using namespace qalder;

namespace {

// Each test gets a scene with a camera at (0, -20, 0) that holds the shared debug info, and one
// opaque triangle object placed at x = 3. collect() runs that camera's collection and returns its
// emissive bucket, which is the only place the checks below look for debug pairs.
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
        // The window list, the shadow-light list and the camera's render record are all allocated
        // through the fixture's frame allocator, as collectCamera expects.
        auto& windows = *makeFrameRecord<ScratchArray<RenderWindow*>>(&allocator, &allocator);
        auto& shadowLights = *makeFrameRecord<ScratchArray<RenderLight*>>(&allocator, &allocator);
        RenderCamera& view = *makeFrameRecord<RenderCamera>(&allocator, viewer.get(), &allocator);
        // When defaults is null, no default materials are passed to the collection. The last test
        // passes them to see which slot the debug surfaces borrow from.
        collectCamera(FrameTarget{&allocator, &windows, &shadowLights, defaults}, view);
        return view.collector->collected.emissive;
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
    // One part's flag and a default material are set, yet the collection adds no pair and leaves
    // every part from 0 up to DP_COUNT without a mesh.
    debug->set_ragdollCenterOfMass(true);
    debug->setDefaultMat(makeMaterial(MT_OPAQUE, DM_NORMAL).get());
    EXPECT_EQ(collect().count(), 0u);
    for (uint32_t part = 0; part < DebugInfo::DP_COUNT; ++part)
        EXPECT_FALSE(debug->getMesh(static_cast<DebugInfo::Part>(part)));
}

TEST_F(DebugInfoTest, BoundingSpheresAreDrawnInWorldCoordinates)
{
    debug->set_boundingvolumes(true);
    // The proxies part is switched on too, but with nothing to draw it adds no pair, so the single
    // pair belongs to the bounding spheres.
    debug->set_proxies(true);
    ScratchArray<RenderPair>& emissive = collect();
    ASSERT_EQ(emissive.count(), 1u) << "the proxies part stayed empty and adds no pair";
    const RenderPair& pair = emissive[0];
    // No object and an identity transform: the line positions must already be in world space.
    EXPECT_EQ(pair.key->object, nullptr);
    EXPECT_EQ(pair.key->transform, Transform());
    Surface* surface = pair.value->pendingSurface.get();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface, debug->getSurface(DebugInfo::DP_BOUNDING_SPHERES).get());
    EXPECT_EQ(surface->primitiveMode, 1);
    EXPECT_EQ(surface->material->mode, DM_EMISSIVE);
    expectColor(surface->material->color, BLUE);

    const Mesh& lines = *surface->mesh;
    const uint32_t sphereVertices = createSphereMesh(3)->positions.count();
    ASSERT_EQ(lines.positions.count(), sphereVertices) << "one sphere for the one object";
    // Each triangle's 3 indices become 3 edges of 2 indices each, so the line indices are twice
    // the sphere's indices.
    EXPECT_EQ(lines.indices.count(), createSphereMesh(3)->indices.count() * 2) << "three edges per triangle";
    Vector3 centre(0.0f, 0.0f, 0.0f);
    for (const Vector3& p : lines.positions)
        centre += p;
    // This is the mean of all the vertices. The x value 3.5 is the object's offset of 3 plus the
    // triangle's bounds centre of 0.5.
    centre = centre * (1.0f / float(sphereVertices));
    // Around the triangle's bounds, moved with the object.
    EXPECT_NEAR(centre.x, 3.5f, 1e-3f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-3f);

    // Rebuilt every frame: the next collection starts from a fresh mesh.
    collect();
    // Still one sphere's worth of vertices after a second collection, so the lines are rebuilt
    // each time rather than appended.
    EXPECT_EQ(debug->getMesh(DebugInfo::DP_BOUNDING_SPHERES)->positions.count(), sphereVertices);
}

TEST_F(DebugInfoTest, ShadowCascadesDrawTheirVolumes)
{
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    sun->setShadowMap(TX_64, TX_64);
    scene->add(sun.get());
    debug->set_collectVolumes(true);
    ScratchArray<RenderPair>& emissive = collect();
    ASSERT_EQ(emissive.count(), 1u);
    expectColor(emissive[0].value->pendingSurface->material->color, PURPLE);
    const Mesh& lines = *debug->getMesh(DebugInfo::DP_COLLECTED_VOLUMES);
    // Each box has 12 edges of 2 vertices, plus the vertices of a level-3 sphere at its centre.
    const uint32_t perBox = 12 * 2 + createSphereMesh(3)->positions.count();
    EXPECT_EQ(lines.positions.count(), 3 * perBox) << "three cascades, each box with its centre sphere";
}

TEST_F(DebugInfoTest, DebugSurfacesDrawWithTheUnlitFallback)
{
    DefaultMaterials defaults;
    // Each slot gets a material with its own new shader set, so comparing pointers shows which
    // slot the debug material took its program from.
    for (uint32_t i = 0; i < DefaultMaterials::SlotCount; ++i) {
        SharedPtr<Material> material(new Material(MT_OPAQUE));
        material->setShaderSet(new ShaderSet());
        defaults.set(static_cast<DefaultMaterials::Slot>(i), material);
    }
    debug->set_boundingvolumes(true);
    ScratchArray<RenderPair>& emissive = collect(&defaults);
    ASSERT_EQ(emissive.count(), 1u);
    Material& material = *emissive[0].value->pendingSurface->material;
    EXPECT_EQ(material.shaderSet.get(), defaults.get(DefaultMaterials::Slot::UnlitMat)->shaderSet.get());
    expectColor(material.color, BLUE);
}
