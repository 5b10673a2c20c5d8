// Collection fed from several pool workers at once, as an octree hands out its nodes.
#include "core/ThreadPool.h"
#include "math/AABox.h"
#include "math/Box.h"
#include "math/ColumnCover.h"
#include "math/ReceiverDepths.h"
#include "math/Sphere.h"
#include "render/frontend/Collector.h"
#include "scene/BoundingVolume.h"
#include "scene/Camera.h"
#include "scene/OctreePartition.h"
#include "scene/Partition.h"
#include "scene/PartitionQuery.h"
#include "scene/PointLight.h"
#include "scene/Scene.h"
#include "tests/render/FrameTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

using namespace qalder;

namespace {

/// Hands its objects to the query's filters from pool jobs, one slice per job; with copies > 1
/// every object is handed out that many times, from different jobs.
class SpreadingPartition : public Partition
{
public:
    // copies is how many times each gathered object is put in the list handed to the jobs.
    explicit SpreadingPartition(int handOuts) : copies(handOuts) {}

    void collect(PartitionQuery& query) override
    {
        std::vector<Object*> objects;
        for (Object::Type type : query.types) {
            // Only the query's types are gathered; a type with no bucket adds nothing.
            if (const Bucket* bucket = findBucket(type)) {
                for (const SharedPtr<Object>& object : *bucket)
                    objects.push_back(object.get());
            }
        }
        // The jobs share this one list through a pointer to slices, which lives on this stack
        // frame until submitAndWait returns.
        Slices slices{&query, {}};
        for (int copy = 0; copy < copies; ++copy)
            slices.objects.insert(slices.objects.end(), objects.begin(), objects.end());
        Job* chain = nullptr;
        for (uint64_t slice = 0; slice < SliceCount; ++slice) {
            Job* job = Job::create(&Slices::run, &slices, slice);
            // Each new job is linked in front of the previous ones, so the chain starts at slice
            // 31 and ends at slice 0.
            job->setNext(chain);
            chain = job;
        }
        globalThreadPool.submitAndWait(chain);
    }

private:
    static constexpr uint64_t SliceCount = 32;

    struct Slices
    {
        PartitionQuery* query;
        std::vector<Object*> objects;

        static void run(void* data, uint64_t slice, void**, TaskGroup*)
        {
            auto* self = static_cast<Slices*>(data);
            // Interleaved, so that the copies of one object go to different jobs.
            for (size_t i = slice; i < self->objects.size(); i += SliceCount) {
                Object* object = self->objects[i];
                // postFilter runs only for objects the query's preFilter accepts.
                if (self->query->preFilter(object))
                    self->query->postFilter(object);
            }
        }
    };

    int copies;
};

class CollectorConcurrency : public FrameTest
{
protected:
    // Each object gets an opaque normal surface and an opaque emissive one, so it belongs once in
    // the Opaque and once in the Emissive bucket; the lights give a separate count to check.
    void fill(Scene& scene)
    {
        SharedPtr<Mesh> mesh = makeTriangleMesh();
        for (int i = 0; i < ObjectCount; ++i) {
            SharedPtr<Object> object = makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL)),
                                                   makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_EMISSIVE))});
            scene.add(object.get());
        }
        for (int i = 0; i < LightCount; ++i) {
            SharedPtr<PointLight> light(new PointLight(1.0f));
            scene.add(light.get());
        }
    }

    std::set<Object*> objectsOf(const ScratchArray<RenderPair>& pairs)
    {
        // A set, so duplicate pairs collapse: a size below the bucket's count would mean an object
        // arrived twice.
        std::set<Object*> objects;
        for (const RenderPair& pair : pairs)
            objects.insert(objectOf(*pair.key, &allocator));
        return objects;
    }

    static constexpr int ObjectCount = 2000;
    static constexpr int LightCount = 50;
};

} // namespace

TEST_F(CollectorConcurrency, WorkersFillTheirOwnBucketsAndEveryObjectArrivesOnce)
{
    // Fails early when the pool has a single thread, since the test is about several workers at
    // once.
    ASSERT_GT(globalThreadPool.getThreadCount(), 1) << "needs several workers";
    SharedPtr<Partition> partition(new SpreadingPartition(1));
    SharedPtr<Scene> scene(new Scene(partition.get()));
    fill(*scene);

    auto* collector = makeFrameRecord<Collector>(&allocator, &allocator);
    // No shape and the unique flag off; the checks expect every object and light the partition
    // hands out.
    collector->collectScene(nullptr, scene.get(), CF_VIEW, nullptr, false);
    const Collector::Collected& c = collector->collected;
    EXPECT_EQ(c[SurfaceBucket::Opaque].count(), uint32_t(ObjectCount));
    EXPECT_EQ(c[SurfaceBucket::Emissive].count(), uint32_t(ObjectCount));
    EXPECT_EQ(c.lights.count(), uint32_t(LightCount));
    // Equal counts and set sizes show no object was lost or doubled by the workers.
    EXPECT_EQ(objectsOf(c[SurfaceBucket::Opaque]).size(), size_t(ObjectCount));
    EXPECT_EQ(objectsOf(c[SurfaceBucket::Opaque]), objectsOf(c[SurfaceBucket::Emissive]));
    scene->clear();
}

TEST_F(CollectorConcurrency, UniqueCollectionHoldsAcrossWorkers)
{
    // Each object is handed out three times, from interleaved slices.
    SharedPtr<Partition> partition(new SpreadingPartition(3));
    SharedPtr<Scene> scene(new Scene(partition.get()));
    fill(*scene);

    auto* collector = makeFrameRecord<Collector>(&allocator, &allocator);
    // With the last argument true, the checks below expect 2000 pairs per bucket and 2000 unique
    // objects, not the 6000 hand-outs.
    collector->collectScene(nullptr, scene.get(), CF_PICKING, nullptr, true);
    EXPECT_EQ(collector->collected[SurfaceBucket::Opaque].count(), uint32_t(ObjectCount));
    EXPECT_EQ(collector->collected[SurfaceBucket::Emissive].count(), uint32_t(ObjectCount));
    EXPECT_EQ(objectsOf(collector->collected[SurfaceBucket::Opaque]).size(), size_t(ObjectCount));
    EXPECT_EQ(collector->uniqueObjects.count(), uint32_t(ObjectCount));
    scene->clear();
}

TEST_F(CollectorConcurrency, OneWalkForManyViewsGivesEachWhatItsOwnCollectionGives)
{
    // Turned, scaled and moved objects with sphere volumes and some without any, in an octree
    // that collects on the pool: every view of one walk gets the pairs its own collection would.
    SharedPtr<OctreePartition> octree(new OctreePartition());
    // The octree collects on the global pool until the test sets it back to null at its end.
    octree->setThreadPool(&globalThreadPool);
    octree->setFanOutObjects(0);
    SharedPtr<Scene> scene(new Scene(octree.get()));
    SharedPtr<Mesh> mesh = makeTriangleMesh();
    // Fixed seed, so every run builds the same cloud.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    std::uniform_real_distribution<float> unit(0.1f, 3.0f);
    std::vector<SharedPtr<Object>> objects;
    for (int i = 0; i < ObjectCount; ++i) {
        // Every fifth has no mesh, so no volume: every view takes it.
        SharedPtr<Mesh> own = i % 5 == 0 ? SharedPtr<Mesh>() : mesh;
        SharedPtr<Object> object = makeObject({makeSurface(own, makeMaterial(MT_OPAQUE, DM_NORMAL)),
                                               makeSurface(own, makeMaterial(i % 3 ? MT_TRANSPARENT : MT_TRANSLUCENT,
                                                                             DM_EMISSIVE))},
                                              i % 7 == 0 ? Object::OT_GUI : Object::OT_DEFAULT);
        object->setPosition(place(random), place(random), place(random));
        object->setRotation(Vector3(place(random), place(random), 1.0f), unit(random));
        object->setScale(unit(random), unit(random), unit(random));
        scene->add(object.get());
        objects.push_back(object);
    }

    SharedPtr<Camera> camera(new Camera(60.0f, 1.5f, 1.0f, 80.0f));
    camera->setPosition(5.0f, -40.0f, 3.0f);
    camera->setRotation(Vector3(0.0f, 0.0f, 1.0f), 0.4f);
    scene->add(camera.get());
    // Wide and deep from inside the cloud: whole nodes lie within its frustum.
    SharedPtr<Camera> wide(new Camera(100.0f, 1.2f, 0.5f, 500.0f));
    wide->setPosition(-10.0f, 5.0f, 0.0f);
    wide->setRotation(Vector3(1.0f, 0.0f, 1.0f), 0.7f);
    scene->add(wide.get());
    Box turned(50.0f, 200.0f, 30.0f);
    turned.update(Transform(Quaternion(Vector3(0.3f, 0.5f, -1.0f), Vector3(0.0f, 1.0f, 0.0f)),
                            Vector3(10.0f, 0.0f, -5.0f), Vector3(1.0f, 1.0f, 1.0f)));
    AABox corner(Vector3(0.0f, 0.0f, 0.0f), Vector3(70.0f, 70.0f, 70.0f));
    Sphere ball(Vector3(-20.0f, 10.0f, 0.0f), 25.0f);
    // Six views over one scene: the camera's frustum without lights, a turned box, an axis-aligned
    // box, a sphere, no shape at all and the wide frustum, each with its own collection flags.
    const struct
    {
        const Shape* shape;
        uint32_t flags;
    } cases[] = {
        {camera->getVolume()->getShape(), CF_VIEW & ~uint32_t(CF_LIGHTS)},
        {&turned, CF_SHADOW},
        {&corner, CF_SHADOW},
        {&ball, CF_EMISSIVE},
        {nullptr, CF_OPAQUE},
        {wide->getVolume()->getShape(), CF_SHADOW},
    };
    std::vector<CollectionView> views;
    for (const auto& view : cases)
        views.push_back(CollectionView{makeFrameRecord<Collector>(&allocator, &allocator), view.shape, view.flags});
    // One walk of the octree fills all six collectors.
    Collector::collectViews(scene.get(), views.data(), uint32_t(views.size()), &allocator);

    // Compares bucket by bucket which objects are present, ignoring order.
    auto bucketsOf = [this](const Collector::Collected& c) {
        std::vector<std::set<Object*>> sets;
        for (const ScratchArray<RenderPair>* bucket :
             {&c[SurfaceBucket::Opaque], &c[SurfaceBucket::Transparent], &c[SurfaceBucket::Emissive],
              &c[SurfaceBucket::EmissiveTranslucent], &c[SurfaceBucket::Additive]})
            sets.push_back(objectsOf(*bucket));
        return sets;
    };
    std::map<Object*, RenderObject*> recordOf;
    for (size_t v = 0; v < views.size(); ++v) {
        auto* alone = makeFrameRecord<Collector>(&allocator, &allocator);
        // The same shape and flags through collectScene alone, the result each shared view must
        // equal.
        alone->collectScene(cases[v].shape, scene.get(), cases[v].flags, nullptr, false);
        const Collector::Collected& shared = views[v].collector->collected;
        EXPECT_EQ(bucketsOf(shared), bucketsOf(alone->collected)) << "view " << v;
        EXPECT_EQ(shared[SurfaceBucket::Opaque].count(), alone->collected[SurfaceBucket::Opaque].count())
            << "view " << v;
        // The scene holds no lights, and the camera view's flags exclude them besides.
        EXPECT_TRUE(shared.lights.isEmpty());
        // An object's record is one for every view that sees it.
        for (const RenderPair& pair : shared[SurfaceBucket::Opaque]) {
            // The first record met for an object is kept; any later view must hold the very same
            // RenderObject pointer.
            RenderObject*& known = recordOf[objectOf(*pair.key, &allocator)];
            EXPECT_TRUE(known == nullptr || known == pair.key) << "view " << v;
            known = pair.key;
        }
    }
    // The camera sees some objects but not all, so the comparisons for it are neither empty nor
    // the whole scene.
    EXPECT_FALSE(views[0].collector->collected[SurfaceBucket::Opaque].isEmpty());
    EXPECT_LT(views[0].collector->collected[SurfaceBucket::Opaque].count(), uint32_t(ObjectCount));
    scene->clear();
    octree->setThreadPool(nullptr);
}

TEST_F(CollectorConcurrency, ReceiversGatheredByTheWorkersDropWhatOneThreadWouldDrop)
{
    // Enough casters for the drop to run in chunks on the pool, in an octree that collects on
    // it; the light along +Y, a cover of the middle, the camera's view as what can be seen.
    SharedPtr<OctreePartition> octree(new OctreePartition());
    octree->setThreadPool(&globalThreadPool);
    octree->setFanOutObjects(0);
    SharedPtr<Scene> scene(new Scene(octree.get()));
    SharedPtr<Mesh> mesh = makeTriangleMesh();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    // Nine thousand casters at seed 11, enough to pass the 4096 the assertion below requires.
    for (int i = 0; i < 9000; ++i) {
        SharedPtr<Object> object = makeObject({makeSurface(mesh, makeMaterial(MT_OPAQUE, DM_NORMAL))});
        object->setPosition(place(random), place(random), place(random));
        scene->add(object.get());
    }
    SharedPtr<Camera> camera(new Camera(70.0f, 1.5f, 1.0f, 90.0f));
    camera->setPosition(5.0f, -70.0f, 3.0f);
    scene->add(camera.get());
    const Shape* seen = camera->getVolume()->getShape();
    BoundsTest seenTest;
    seen->getBoundsTest(seenTest);
    ColumnCover cover;
    cover.setRegion(Vector3(-60, -100, -60), Vector3(60, 100, 60));
    cover.setGrowth(0.5f, 0.5f);
    cover.setVisible(seenTest, 0.1f);
    cover.addCover(Vector3(-30, -100, -30), Vector3(30, 10, 30));
    // alone is a copy used by the single-threaded path, so cover goes into the shared walk
    // untouched.
    ColumnCover alone = cover;
    AABox region(Vector3(-60, -100, -60), Vector3(60, 100, 60));

    // The walk alone, then the receivers and the drop on this thread.
    auto* walked = makeFrameRecord<Collector>(&allocator, &allocator);
    // A shadow view over the region with alone as its cover, walked by itself.
    const CollectionView walkOnly{walked, &region, CF_SHADOW, nullptr, &alone};
    Collector::collectViews(scene.get(), &walkOnly, 1, &allocator);
    auto* drawn = makeFrameRecord<Collector>(&allocator, &allocator);
    drawn->collectScene(seen, scene.get(), CF_VIEW & ~uint32_t(CF_LIGHTS), nullptr, false);
    ReceiverDepths receivers;
    alone.prepareReceivers(receivers);
    // Each opaque object the camera draws becomes a receiver, its world bounds turned into the
    // light's space first.
    for (const RenderPair& pair : drawn->collected[SurfaceBucket::Opaque]) {
        const WorldBounds& bounds = objectOf(*pair.key, &allocator)->getWorldBounds();
        Vector3 low, high;
        alone.toLight(bounds.min, bounds.max, low, high);
        alone.addReceiver(receivers, low, high);
    }
    alone.receiveOn(&receivers);
    std::set<Object*> expected;
    // A caster stays only when the receivers do not cover its bounds; what remains is the result
    // one thread gives.
    for (const RenderPair& pair : walked->collected[SurfaceBucket::Opaque]) {
        Object* object = objectOf(*pair.key, &allocator);
        const WorldBounds& bounds = object->getWorldBounds();
        if (!alone.receiversCover(bounds.min, bounds.max))
            expected.insert(object);
    }
    ASSERT_GT(walked->collected[SurfaceBucket::Opaque].count(), 4096u) << "too few casters to split the drop";
    EXPECT_LT(expected.size(), walked->collected[SurfaceBucket::Opaque].count()) << "the receivers drop some";
    EXPECT_FALSE(expected.empty());

    // The camera view and the shadow view walked together, the shadow view with the original
    // cover.
    CollectionView views[] = {
        {makeFrameRecord<Collector>(&allocator, &allocator), seen, CF_VIEW & ~uint32_t(CF_LIGHTS), nullptr, nullptr,
         true},
        {makeFrameRecord<Collector>(&allocator, &allocator), &region, CF_SHADOW, nullptr, &cover},
    };
    Collector::collectViews(scene.get(), views, 2, &allocator);
    EXPECT_EQ(objectsOf(views[0].collector->collected[SurfaceBucket::Opaque]),
              objectsOf(drawn->collected[SurfaceBucket::Opaque]));
    // The shared walk must keep exactly the casters the single-threaded drop kept.
    EXPECT_EQ(objectsOf(views[1].collector->collected[SurfaceBucket::Opaque]), expected);
    scene->clear();
    octree->setThreadPool(nullptr);
}
