#include "core/ThreadPool.h"
#include "math/AABox.h"
#include "math/ColumnCover.h"
#include "math/Frustum.h"
#include "scene/OctreePartition.h"
#include "scene/Partition.h"
#include "scene/PartitionQuery.h"
#include "scene/Scene.h"
#include "tests/scene/OctreeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

using namespace qalder;

namespace {

/// An octree scene and a flat partition fed the same objects: each octree object has a twin
/// in the flat partition, moved alike, whose answers are the reference.
struct Twins
{
    explicit Twins(ThreadPool* pool)
    {
        octree->setThreadPool(pool);
        // However few objects: the workers' copies and their merge are what is checked.
        octree->setFanOutObjects(0);
        scene = SharedPtr<Scene>(new Scene(octree.get()));
    }

    void add(const Vector3& at, float edge)
    {
        SharedPtr<Object> a(new BoxObject(edge));
        SharedPtr<Object> b(new BoxObject(edge));
        a->setPosition(at);
        b->setPosition(at);
        scene->add(a.get());
        flat->add(b.get());
        twinOf[a.get()] = b.get();
        live.push_back({a, b});
    }

    void move(size_t i, const Vector3& to)
    {
        live[i].first->setPosition(to);
        live[i].second->setPosition(to);
    }

    void remove(size_t i)
    {
        scene->remove(live[i].first.get());
        flat->remove(live[i].second.get());
        twinOf.erase(live[i].first.get());
        live.erase(live.begin() + static_cast<long>(i));
    }

    std::vector<Object*> objects() const
    {
        std::vector<Object*> out;
        for (const auto& pair : live)
            out.push_back(pair.first.get());
        return out;
    }

    /// The octree's answer in twins, to compare with the flat partition's.
    std::vector<Object*> octreeAnswer(const Shape* shape, std::initializer_list<Object::Type> types = {})
    {
        std::vector<Object*> answer;
        for (Object* object : collected(octree.get(), shape, types))
            answer.push_back(twinOf.at(object));
        std::sort(answer.begin(), answer.end());
        return answer;
    }

    /// One walk for every shape at once (each with its cover, if any): per shape, the objects
    /// whose bits name it, the octree's in twins.
    std::vector<std::vector<Object*>> viewsAnswer(Partition* partition, const std::vector<const Shape*>& shapes,
                                                  const std::vector<const ColumnCover*>& covers)
    {
        std::vector<PartitionQuery::View> views(shapes.size());
        for (size_t v = 0; v < shapes.size(); ++v) {
            views[v].shape = shapes[v];
            views[v].cover = covers[v];
            if (shapes[v])
                shapes[v]->getBoundsTest(views[v].test);
        }
        std::vector<std::vector<Object*>> answer(shapes.size());
        std::mutex mutex;
        PartitionQuery query;
        query.setViews(views.data(), static_cast<uint32_t>(views.size()));
        query.viewFilter = [&](Object* object, uint32_t seen) {
            std::lock_guard<std::mutex> lock(mutex);
            for (uint32_t v = 0; v < shapes.size(); ++v) {
                if (seen & (1u << v))
                    answer[v].push_back(partition == flat.get() ? object : twinOf.at(object));
            }
            return true;
        };
        partition->collect(query);
        for (std::vector<Object*>& objects : answer)
            std::sort(objects.begin(), objects.end());
        return answer;
    }

    SharedPtr<OctreePartition> octree{new OctreePartition(2, 8, 0.05f)};
    SharedPtr<Scene> scene;
    SharedPtr<Partition> flat{new Partition()};
    std::map<Object*, Object*> twinOf;
    std::vector<std::pair<SharedPtr<Object>, SharedPtr<Object>>> live;
};

struct OctreeConcurrency : ::testing::TestWithParam<int>
{};

} // namespace

// Adds, moves (small steps, jumps, and far flights that make the root grow) and removes in a
// fixed random order; the tree holds after every step and answers every query as the flat
// partition does, with the pool's workers filling their own copies of the query.
TEST_P(OctreeConcurrency, RandomEditsKeepTheTreeAndItsAnswers)
{
    ThreadPool pool(GetParam());
    Twins twins(&pool);
    std::mt19937 random(20261214);
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    auto point = [&](float reach) {
        return Vector3(uniform(-reach, reach), uniform(-reach, reach), uniform(-reach, reach));
    };

    AABox region(Vector3(-20, -30, -10), Vector3(25, 10, 30));
    AABox slab(Vector3(-200, -4, -200), Vector3(200, 4, 200));
    Frustum view;
    view.setup(1.0f, 80.0f, 0.6f, 0.4f);
    Transform eye;
    eye.setPosition(Vector3(0, -60, 5));
    view.update(eye);
    // Wide and deep from inside the cloud: whole nodes lie within it.
    Frustum wide;
    wide.setup(0.5f, 400.0f, 1.2f, 1.0f);
    Transform inside;
    inside.setPosition(Vector3(-5, -10, 0));
    wide.update(inside);
    const Shape* shapes[] = {nullptr, &region, &slab, &view, &wide, &wide};
    // The last view also leaves out what a cover takes: columns along a turned light that lie
    // in a box of its frame or out of the first frustum's sight.
    ColumnCover cover;
    const Quaternion light(Vector3(1, 0, 1).normalized(), 0.5f);
    cover.setAxes(light.rotVector3(Vector3(1, 0, 0)), light.rotVector3(Vector3(0, 1, 0)),
                  light.rotVector3(Vector3(0, 0, 1)));
    cover.setRegion(Vector3(-60, -60, -60), Vector3(60, 60, 60));
    cover.setGrowth(0.5f, 0.5f);
    cover.addCover(Vector3(-25, -20, -25), Vector3(25, 60, 25));
    BoundsTest sight;
    view.getBoundsTest(sight);
    cover.setVisible(sight, 0.1f);
    const std::vector<const ColumnCover*> covers = {nullptr, nullptr, nullptr, nullptr, nullptr, &cover};
    size_t kept = 0;
    size_t left = 0;

    for (int step = 0; step < 1500; ++step) {
        const int roll = static_cast<int>(random() % 10);
        if (twins.live.size() < 4 || roll < 4) {
            twins.add(point(50.0f), uniform(0.2f, 6.0f));
        } else if (roll < 8) {
            size_t i = random() % twins.live.size();
            Vector3 at = twins.live[i].first->get_position();
            Vector3 to = roll == 4 ? point(300.0f) : roll == 5 ? point(50.0f) : at + point(2.0f);
            twins.move(i, to);
        } else {
            twins.remove(random() % twins.live.size());
        }
        ASSERT_TRUE(octreeHolds(twins.octree.get(), twins.objects())) << "after step " << step;
        if (step % 10 == 0) {
            for (const Shape* shape : shapes) {
                SCOPED_TRACE(step);
                ASSERT_EQ(twins.octreeAnswer(shape), collected(twins.flat.get(), shape));
            }
            // One walk for them all, in the tree and in the flat partition, gives each shape
            // what its own collection does.
            const std::vector<const Shape*> all(std::begin(shapes), std::end(shapes));
            const auto treeViews = twins.viewsAnswer(twins.octree.get(), all, covers);
            const auto flatViews = twins.viewsAnswer(twins.flat.get(), all, covers);
            for (size_t v = 0; v < all.size(); ++v) {
                std::vector<Object*> alone = collected(twins.flat.get(), all[v]);
                if (covers[v] != nullptr) {
                    const size_t met = alone.size();
                    std::erase_if(alone, [&](Object* object) {
                        const WorldBounds& bounds = object->getWorldBounds();
                        return covers[v]->covers(bounds.min, bounds.max);
                    });
                    kept += alone.size();
                    left += met - alone.size();
                }
                ASSERT_EQ(treeViews[v], alone) << "step " << step << " view " << v;
                ASSERT_EQ(flatViews[v], alone) << "step " << step << " view " << v;
            }
            // A type list makes each node create its missing buckets while it is fed.
            ASSERT_EQ(twins.octreeAnswer(&view, {Object::OT_LIGHT, Object::OT_DEFAULT}),
                      collected(twins.flat.get(), &view, {Object::OT_LIGHT, Object::OT_DEFAULT}));
        }
    }
    EXPECT_GT(kept, 100u);
    EXPECT_GT(left, 100u);
    EXPECT_GT(twins.octree->getChildCount(), 0u);
    while (!twins.live.empty()) {
        twins.remove(twins.live.size() - 1);
        ASSERT_TRUE(octreeHolds(twins.octree.get(), twins.objects()));
    }
    EXPECT_EQ(twins.octree->getChildCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Workers, OctreeConcurrency, ::testing::Values(1, 4));
