// Collection fed from several pool workers at once, as an octree hands out its nodes.
#include "core/ThreadPool.h"
#include "render/frontend/Collector.h"
#include "scene/Partition.h"
#include "scene/PartitionQuery.h"
#include "scene/PointLight.h"
#include "scene/Scene.h"
#include "tests/render/FrameTestUtil.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace qalder;

namespace {

/// Hands its objects to the query's filters from pool jobs, one slice per job; with copies > 1
/// every object is handed out that many times, from different jobs.
class SpreadingPartition : public Partition
{
public:
    explicit SpreadingPartition(int handOuts) : copies(handOuts) {}

    void collect(PartitionQuery& query) override
    {
        std::vector<Object*> objects;
        for (Object::Type type : query.types) {
            if (const Bucket* bucket = findBucket(type)) {
                for (const SharedPtr<Object>& object : *bucket)
                    objects.push_back(object.get());
            }
        }
        Slices slices{&query, {}};
        for (int copy = 0; copy < copies; ++copy)
            slices.objects.insert(slices.objects.end(), objects.begin(), objects.end());
        Job* chain = nullptr;
        for (uint64_t slice = 0; slice < SliceCount; ++slice) {
            Job* job = Job::create(&Slices::run, &slices, slice);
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

    static std::set<Object*> objectsOf(const ScratchArray<RenderPair>& pairs)
    {
        std::set<Object*> objects;
        for (const RenderPair& pair : pairs)
            objects.insert(pair.key->object);
        return objects;
    }

    static constexpr int ObjectCount = 2000;
    static constexpr int LightCount = 50;
};

} // namespace

TEST_F(CollectorConcurrency, WorkersFillTheirOwnBucketsAndEveryObjectArrivesOnce)
{
    ASSERT_GT(globalThreadPool.getThreadCount(), 1) << "needs several workers";
    SharedPtr<Partition> partition(new SpreadingPartition(1));
    SharedPtr<Scene> scene(new Scene(partition.get()));
    fill(*scene);

    auto* collector = makeFrameRecord<Collector>(&allocator, &allocator);
    collector->collectScene(nullptr, scene.get(), CF_VIEW, nullptr, false);
    const Collector::Collected& c = collector->collected;
    EXPECT_EQ(c.opaque.count(), uint32_t(ObjectCount));
    EXPECT_EQ(c.emissive.count(), uint32_t(ObjectCount));
    EXPECT_EQ(c.lights.count(), uint32_t(LightCount));
    EXPECT_EQ(objectsOf(c.opaque).size(), size_t(ObjectCount));
    EXPECT_EQ(objectsOf(c.opaque), objectsOf(c.emissive));
    scene->clear();
}

TEST_F(CollectorConcurrency, UniqueCollectionHoldsAcrossWorkers)
{
    SharedPtr<Partition> partition(new SpreadingPartition(3));
    SharedPtr<Scene> scene(new Scene(partition.get()));
    fill(*scene);

    auto* collector = makeFrameRecord<Collector>(&allocator, &allocator);
    collector->collectScene(nullptr, scene.get(), CF_PICKING, nullptr, true);
    EXPECT_EQ(collector->collected.opaque.count(), uint32_t(ObjectCount));
    EXPECT_EQ(collector->collected.emissive.count(), uint32_t(ObjectCount));
    EXPECT_EQ(objectsOf(collector->collected.opaque).size(), size_t(ObjectCount));
    EXPECT_EQ(collector->uniqueObjects.count(), uint32_t(ObjectCount));
    scene->clear();
}
