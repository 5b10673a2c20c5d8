// Collection from a scene's partition into buckets, on the collecting thread.
#include "render/frontend/Collector.h"
#include "core/Error.h"
#include "core/ThreadPool.h"
#include "math/Sphere.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Partition.h"
#include "scene/PartitionQuery.h"
#include "scene/PointLight.h"
#include "scene/Scene.h"
#include "scene/SpotLight.h"
#include "tests/render/FrameTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qalder;

namespace {

/// Feeds every object twice, as overlapping picking rays do.
class TwiceFeedingPartition : public Partition
{
public:
    // The override hands the same query to the base collection twice, so the query meets each
    // object two times, once per pass.
    void collect(PartitionQuery& query) override
    {
        Partition::collect(query);
        Partition::collect(query);
    }
};

// Each test gets a new partition, a scene built over that partition and a collector, so no test
// sees objects or buckets left over from another.
class CollectorTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        partition = SharedPtr<Partition>(new Partition());
        scene = SharedPtr<Scene>(new Scene(partition.get()));
        // makeFrameRecord takes the allocator as the place to put the record, then passes the
        // remaining arguments to the Collector constructor, which is why the allocator appears
        // twice.
        collector = makeFrameRecord<Collector>(&allocator, &allocator);
    }
    void TearDown() override
    {
        // The scene is cleared here because tests leave their objects attached to it. Tests that
        // build a scene of their own clear that scene themselves.
        scene->clear();
        FrameTest::TearDown();
    }

    // The scene is given only the raw pointer. Returning the shared pointer lets the test keep the
    // object alive for as long as the scene refers to it.
    SharedPtr<Object> add(const SharedPtr<Object>& object)
    {
        scene->add(object.get());
        return object;
    }

    /// "bucket:count" for every non-empty bucket, in the order of Collected.
    std::string summary() const
    {
        const Collector::Collected& c = collector->collected;
        std::string text;
        // Buckets with a zero count are skipped, and a space goes only between entries. An empty
        // collection therefore yields "", and one emissive, one opaque and one transparent surface
        // yield "emissive:1 opaque:1 transparent:1".
        auto part = [&](const char* name, uint32_t count) {
            if (count != 0)
                text += std::string(text.empty() ? "" : " ") + name + ":" + std::to_string(count);
        };
        part("emissiveTranslucent", c[SurfaceBucket::EmissiveTranslucent].count());
        part("emissive", c[SurfaceBucket::Emissive].count());
        part("opaque", c[SurfaceBucket::Opaque].count());
        part("transparent", c[SurfaceBucket::Transparent].count());
        part("additive", c[SurfaceBucket::Additive].count());
        part("lights", c.lights.count());
        part("directional", c.directionalLights.count());
        return text;
    }

    // One triangle mesh is shared by every surface a test builds. Only the material of a surface
    // changes from case to case.
    SharedPtr<Mesh> mesh = makeTriangleMesh();
    SharedPtr<Partition> partition;
    SharedPtr<Scene> scene;
    // This is a raw pointer into the frame allocator. Tests point it at a new collector when
    // counts from an earlier collection must not carry over.
    Collector* collector = nullptr;
};

} // namespace

TEST_F(CollectorTest, SurfacesAreBucketedByDrawModeAndType)
{
    struct Case
    {
        const char* name;
        int type;
        int mode;
        uint32_t flags;
        const char* expected;
    };
    // Some cases show that the flags do not filter every type the same way. Types 0 and 5 still
    // land in opaque under CF_TRANSPARENT and CF_EMISSIVE, a translucent material in normal mode
    // lands nowhere, and mode 3 lands nowhere.
    const Case cases[] = {
        {"normal opaque", MT_OPAQUE, DM_NORMAL, CF_VIEW, "opaque:1"},
        {"normal skin", qMT_SKIN, DM_NORMAL, CF_VIEW, "opaque:1"},
        {"normal opaque unselected", MT_OPAQUE, DM_NORMAL, CF_TRANSPARENT, ""},
        {"normal transparent", MT_TRANSPARENT, DM_NORMAL, CF_VIEW, "transparent:1"},
        {"normal transparent unselected", MT_TRANSPARENT, DM_NORMAL, CF_OPAQUE, ""},
        {"normal translucent is never drawn", MT_TRANSLUCENT, DM_NORMAL, CF_VIEW, ""},
        {"normal type 0 draws as opaque", 0, DM_NORMAL, CF_TRANSPARENT, "opaque:1"},
        {"normal type 5 draws as opaque", 5, DM_NORMAL, CF_EMISSIVE, "opaque:1"},
        {"additive", MT_OPAQUE, DM_ADDITIVE, CF_VIEW, "additive:1"},
        {"additive unselected", MT_OPAQUE, DM_ADDITIVE, CF_SHADOW, ""},
        {"emissive", MT_OPAQUE, DM_EMISSIVE, CF_PICKING, "emissive:1"},
        {"emissive translucent", MT_TRANSLUCENT, DM_EMISSIVE, CF_VIEW, "emissiveTranslucent:1"},
        {"emissive unselected", MT_OPAQUE, DM_EMISSIVE, CF_SHADOW, ""},
        {"unknown mode", MT_OPAQUE, 3, CF_VIEW, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Object> object = add(makeObject({makeSurface(mesh, makeMaterial(c.type, c.mode))}));
        // A new collector is made for each case because buckets add up across calls. Reusing one
        // collector would carry "opaque:1" from the first case into the next.
        Collector* fresh = makeFrameRecord<Collector>(&allocator, &allocator);
        collector = fresh;
        collector->collectScene(nullptr, scene.get(), c.flags, nullptr, false);
        EXPECT_EQ(summary(), c.expected);
        // collectScene stores the flags it was given on the collector, and the case checks them as
        // they were passed.
        EXPECT_EQ(collector->flags, c.flags);
        // Removing the object leaves the next case's scene holding only that case's single object.
        scene->remove(object.get());
    }
}

// A model shared by many objects whose surface is not on the GPU yet: one pending record per
// worker holds the surface, not one per object (which ran the reference count into its limit).
TEST_F(CollectorTest, ObjectsSharingAPendingSurfaceShareItsRecord)
{
    SharedPtr<Surface> surface = makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL));
    std::vector<SharedPtr<Object>> objects;
    for (int i = 0; i < 200; ++i)
        objects.push_back(add(makeObject({surface})));
    // The reference block packs the count into one atomic value. strongOf extracts the strong part
    // from a raw load of it.
    auto strong = [&] { return ReferenceBlock::strongOf(surface.block()->count.load()); };
    const uint32_t before = strong();
    collector->collectScene(nullptr, scene.get(), CF_VIEW, nullptr, false);
    const ScratchArray<RenderPair>& opaque = collector->collected[SurfaceBucket::Opaque];
    ASSERT_EQ(opaque.count(), 200u);
    // No GPU upload happens in this test, so the surface is still pending and each pair carries a
    // pending record.
    ASSERT_TRUE(opaque[0].value->isPending());
    // The strong count may rise by at most one per worker thread plus one, rather than once per
    // object. With 8 threads that is at most 9 extra references for the 200 objects.
    EXPECT_LE(strong() - before, static_cast<uint32_t>(globalThreadPool.getThreadCount()) + 1);
    for (const RenderPair& pair : opaque)
        EXPECT_EQ(pair.value->pendingSurface.get(), surface.get());
}

TEST_F(CollectorTest, SurfaceWithoutMaterialGoesToOpaqueAndTheObjectGoesOn)
{
    // The three surfaces are transparent, without a material, and emissive, in that order. The
    // middle one is the case under test.
    SharedPtr<Object> object = add(makeObject({makeSurface(mesh, makeMaterial(MT_TRANSPARENT, DM_NORMAL)),
                                               makeSurface(mesh, SharedPtr<Material>()),
                                               makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_EMISSIVE))}));
    collector->collectScene(nullptr, scene.get(), CF_VIEW, nullptr, false);
    EXPECT_EQ(summary(), "emissive:1 opaque:1 transparent:1");
    // One record per object, shared by its surfaces.
    const Collector::Collected& c = collector->collected;
    // All three buckets point at the same key, which is the single record built for this object.
    EXPECT_EQ(c[SurfaceBucket::Opaque][0].key, c[SurfaceBucket::Transparent][0].key);
    EXPECT_EQ(c[SurfaceBucket::Opaque][0].key, c[SurfaceBucket::Emissive][0].key);
    EXPECT_EQ(objectOf(*c[SurfaceBucket::Opaque][0].key, &allocator), object.get());
    // The opaque pair holds surface index 1, the surface without a material, so a missing material
    // is bucketed as opaque.
    EXPECT_EQ(c[SurfaceBucket::Opaque][0].value->pendingSurface.get(), object->get_model()->surfaces[1].get());

    Collector* shadows = makeFrameRecord<Collector>(&allocator, &allocator);
    // A separate collector with only CF_TRANSPARENT set keeps the transparent surface and drops
    // the surface without a material.
    shadows->collectScene(nullptr, scene.get(), CF_TRANSPARENT, nullptr, false);
    EXPECT_EQ(shadows->collected[SurfaceBucket::Opaque].count(), 0u)
        << "without material it is opaque, unselected here";
    EXPECT_EQ(shadows->collected[SurfaceBucket::Transparent].count(), 1u);
}

TEST_F(CollectorTest, InvisibleModelsAndNullScenesCollectNothing)
{
    SharedPtr<Object> object = add(makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL))}));
    object->get_model()->visible = false;
    // With its model hidden, the object adds nothing even though unique collection is on. The
    // collector still records uniqueOnly as 1.
    collector->collectScene(nullptr, scene.get(), CF_VIEW, nullptr, true);
    EXPECT_EQ(summary(), "");
    EXPECT_EQ(collector->uniqueOnly, 1);

    object->get_model()->visible = true;
    // The same collector is reused with a null scene. It collects nothing, but it still records
    // the new flags.
    collector->collectScene(nullptr, nullptr, CF_OPAQUE, nullptr, false);
    EXPECT_EQ(summary(), "");
    EXPECT_EQ(collector->flags, uint32_t(CF_OPAQUE));
}

TEST_F(CollectorTest, ObjectTypesFollowTheFlags)
{
    // The GUI object and the emitter each carry one opaque surface. The camera and the object
    // without a model give the collector nothing to bucket.
    add(makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL))}, Object::OT_GUI));
    add(makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL))}, Object::OT_EMITTER));
    SharedPtr<Camera> camera(new Camera(60.0f, 1.0f, 1.0f, 100.0f));
    scene->add(camera.get());
    SharedPtr<Object> withoutModel(new Object());
    scene->add(withoutModel.get());

    collector->collectScene(nullptr, scene.get(), CF_SHADOW, nullptr, false);
    // Under CF_SHADOW, exactly one of the two model-carrying objects yields a surface.
    EXPECT_EQ(summary(), "opaque:1") << "shadow views collect GUI objects through the transparent bit";

    Collector* opaqueOnly = makeFrameRecord<Collector>(&allocator, &allocator);
    opaqueOnly->collectScene(nullptr, scene.get(), CF_OPAQUE, nullptr, false);
    // CF_OPAQUE alone takes neither the GUI object nor the emitter into the opaque bucket.
    EXPECT_EQ(opaqueOnly->collected[SurfaceBucket::Opaque].count(), 0u);
}

TEST_F(CollectorTest, LightsComeDirectionalFirstAndOnlyWithTheirFlag)
{
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    scene->add(sun.get());
    SharedPtr<PointLight> point(new PointLight(2.0f));
    scene->add(point.get());
    SharedPtr<SpotLight> spot(new SpotLight(1.0f, 5.0f));
    scene->add(spot.get());

    collector->collectScene(nullptr, scene.get(), CF_VIEW, nullptr, false);
    const Collector::Collected& c = collector->collected;
    ASSERT_EQ(c.lights.count(), 3u);
    ASSERT_EQ(c.directionalLights.count(), 1u);
    // The first entry of lights is the same pointer as the only directional entry, which shows
    // that directional lights are placed ahead of the others.
    EXPECT_EQ(c.lights[0], c.directionalLights[0]);
    EXPECT_EQ(objectOf(*c.lights[0], &allocator), sun.get());
    EXPECT_EQ(c.lights[0]->type, LT_DIRECTIONAL);
    // The sum of the two types checks that the point light and the spot light fill slots 1 and 2
    // in either order.
    EXPECT_EQ(c.lights[1]->type + c.lights[2]->type, LT_POINT + LT_SPOT);

    Collector* unlit = makeFrameRecord<Collector>(&allocator, &allocator);
    // Clearing only the CF_LIGHTS bit from CF_VIEW empties both light lists.
    unlit->collectScene(nullptr, scene.get(), CF_VIEW & ~uint32_t(CF_LIGHTS), nullptr, false);
    EXPECT_EQ(unlit->collected.lights.count(), 0u);
    EXPECT_EQ(unlit->collected.directionalLights.count(), 0u);
}

TEST_F(CollectorTest, DirectionalLightInThePartitionIsAWrongLightType)
{
    SharedPtr<DirectionalLight> sun(new DirectionalLight());
    // The light is added to the partition directly rather than through the scene. Collection with
    // CF_LIGHTS then meets a directional light there and throws.
    partition->add(sun.get());
    EXPECT_THROW(collector->collectScene(nullptr, scene.get(), CF_LIGHTS, nullptr, false), QalderException);
    // The light is detached by hand because the scene's clear in teardown does not know about it.
    partition->remove(sun.get());
}

TEST_F(CollectorTest, QueryShapeCullsObjectsOutsideIt)
{
    SharedPtr<Object> inside = add(makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL))}));
    SharedPtr<Object> outside = add(makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL))}));
    // The outside object is moved to x = 100, far beyond the sphere of radius 5 around the origin,
    // while the inside object stays at the origin.
    outside->setPosition(100.0f, 0.0f, 0.0f);
    Sphere shape(Vector3(0.0f, 0.0f, 0.0f), 5.0f);
    collector->collectScene(&shape, scene.get(), CF_VIEW, nullptr, false);
    ASSERT_EQ(collector->collected[SurfaceBucket::Opaque].count(), 1u);
    EXPECT_EQ(objectOf(*collector->collected[SurfaceBucket::Opaque][0].key, &allocator), inside.get());
}

TEST_F(CollectorTest, UniqueCollectionTakesAnObjectOnce)
{
    // This scene runs over the partition that feeds objects twice, so each object reaches the
    // collector two times.
    SharedPtr<Partition> twice(new TwiceFeedingPartition());
    SharedPtr<Scene> picked(new Scene(twice.get()));
    SharedPtr<Object> object = makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL))});
    picked->add(object.get());

    collector->collectScene(nullptr, picked.get(), CF_PICKING, nullptr, true);
    EXPECT_EQ(collector->collected[SurfaceBucket::Opaque].count(), 1u);
    // Unique collection records the object once in uniqueObjects and buckets its surface once.
    ASSERT_EQ(collector->uniqueObjects.count(), 1u);
    EXPECT_EQ(collector->uniqueObjects[0], object.get());

    Collector* all = makeFrameRecord<Collector>(&allocator, &allocator);
    all->collectScene(nullptr, picked.get(), CF_PICKING, nullptr, false);
    // Without unique collection, both feeds are bucketed, giving 2 opaque pairs for one object.
    EXPECT_EQ(all->collected[SurfaceBucket::Opaque].count(), 2u);
    // The picked scene is not the fixture's scene, so teardown would not clear it.
    picked->clear();
}
