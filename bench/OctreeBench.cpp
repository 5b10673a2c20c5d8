#include "core/TaskGroup.h"
#include "core/ThreadPool.h"
#include "math/AABox.h"
#include "math/BoundsTest.h"
#include "math/Shape.h"
#include "math/Transform.h"
#include "scene/BoundingVolume.h"
#include "scene/Object.h"
#include "scene/OctreePartition.h"
#include "scene/Partition.h"
#include "scene/PartitionQuery.h"
#include "scene/Scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

using namespace qalder;

// The layout: boxes of half-extent 0.5 over 1000 x 1000 units of ground (x and z) and 100 of
// height (y), seen from (0, 50, 0) along eight yaws 45 degrees apart, pitched 10 degrees down;
// 60 degree vertical field of view, aspect 16/9, near 1, far 300. The same box-against-planes
// test decides for the octree, for the brute-force collection through a flat partition and for
// the floor, so all must count alike: 73,225 for all 100,000 boxes over the eight views, 7,293
// for the first 10,000. The floor is the least a collection can do: one thread over a
// contiguous array of the boxes as float min/max, the same six-plane test on each.

namespace {

constexpr int smallCount = 10000;
constexpr int largeCount = 100000;
constexpr uint64_t smallSeen = 7293;
constexpr uint64_t largeSeen = 73225;
constexpr int viewCount = 8;

/// A box of half-extent 0.5, its volume an oriented box that stays axis-aligned here.
class LayoutBox : public Object
{
public:
    LayoutBox() { setVolume(new BoundingVolume(this, Transform(), ST_BOX)); }
};

/// A view volume as six planes facing inwards; a box is out only when it lies wholly behind
/// one of them (conservative near the edges, as renderers cull).
class PlaneFrustum : public Shape
{
public:
    PlaneFrustum() : Shape(0) {}

    /// yaw in degrees about the height axis, from +z towards +x.
    explicit PlaneFrustum(double yawDegrees) : Shape(0)
    {
        constexpr double degrees = 3.14159265358979323846 / 180.0;
        const double pitch = -10.0 * degrees;
        const double yaw = yawDegrees * degrees;
        const Dir eye{0.0, 50.0, 0.0};
        const Dir forward{std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
        const Dir right = normalised(cross(forward, Dir{0.0, 1.0, 0.0}));
        const Dir up = cross(right, forward);
        const double tanHalfHeight = std::tan(30.0 * degrees);
        const double tanHalfWidth = tanHalfHeight * 16.0 / 9.0;
        setPlane(0, forward, add(eye, scaled(forward, 1.0)));
        setPlane(1, scaled(forward, -1.0), add(eye, scaled(forward, 300.0)));
        setPlane(2, normalised(add(forward, scaled(right, 1.0 / tanHalfWidth))), eye);
        setPlane(3, normalised(add(forward, scaled(right, -1.0 / tanHalfWidth))), eye);
        setPlane(4, normalised(add(forward, scaled(up, 1.0 / tanHalfHeight))), eye);
        setPlane(5, normalised(add(forward, scaled(up, -1.0 / tanHalfHeight))), eye);
    }

    void update(const Transform& /*t*/) override {}

    bool intersects(const Shape& other) const override
    {
        AABox b;
        other.getBounds(b);
        for (const Plane& p : planes_) {
            // The corner farthest along the normal: behind the plane, the whole box is.
            double x = p.normal.x > 0.0 ? b.max.x : b.min.x;
            double y = p.normal.y > 0.0 ? b.max.y : b.min.y;
            double z = p.normal.z > 0.0 ? b.max.z : b.min.z;
            if (p.normal.x * x + p.normal.y * y + p.normal.z * z + p.offset < 0.0)
                return false;
        }
        return true;
    }

    bool contains(const Shape& other) const override
    {
        AABox b;
        other.getBounds(b);
        for (const Plane& p : planes_) {
            double x = p.normal.x > 0.0 ? b.min.x : b.max.x;
            double y = p.normal.y > 0.0 ? b.min.y : b.max.y;
            double z = p.normal.z > 0.0 ? b.min.z : b.max.z;
            if (p.normal.x * x + p.normal.y * y + p.normal.z * z + p.offset < 0.0)
                return false;
        }
        return true;
    }

    void getBounds(AABox& target) const override
    {
        constexpr float infinity = std::numeric_limits<float>::infinity();
        target.min = Vector3(-infinity, -infinity, -infinity);
        target.max = Vector3(infinity, infinity, infinity);
    }

    /// The same planes in float; being the whole test, its answer needs no shape test after.
    void getBoundsTest(BoundsTest& test) const override
    {
        for (const Plane& p : planes_) {
            test.addPlane(Vector3(static_cast<float>(p.normal.x), static_cast<float>(p.normal.y),
                                  static_cast<float>(p.normal.z)),
                          static_cast<float>(p.offset));
        }
        test.setDecisive(true, true);
    }

    Shape* clone() const override { return new PlaneFrustum(*this); }

private:
    struct Dir
    {
        double x, y, z;
    };
    struct Plane
    {
        Dir normal;
        double offset;
    };

    static Dir add(Dir a, Dir b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    static Dir scaled(Dir a, double s) { return {a.x * s, a.y * s, a.z * s}; }
    static double dot(Dir a, Dir b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Dir cross(Dir a, Dir b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
    static Dir normalised(Dir a) { return scaled(a, 1.0 / std::sqrt(dot(a, a))); }

    void setPlane(int i, Dir normal, Dir through) { planes_[i] = {normal, -dot(normal, through)}; }

    Plane planes_[6];
};

const PlaneFrustum* views()
{
    static const std::vector<PlaneFrustum> all = [] {
        std::vector<PlaneFrustum> made;
        for (int k = 0; k < viewCount; ++k)
            made.emplace_back(45.0 * k);
        return made;
    }();
    return all.data();
}

/// The scene of the first count boxes of the layout, in a default octree; the same boxes again
/// in a flat partition, and as float min/max for the floor.
struct Layout
{
    explicit Layout(int count)
    {
        uint32_t s = 12345;
        auto next = [&s] {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            return s / 4294967296.0;
        };
        boxes.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            double x = -500.0 + 1000.0 * next();
            double y = 100.0 * next();
            double z = -500.0 + 1000.0 * next();
            SharedPtr<Object> box(new LayoutBox());
            box->setPosition(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
            scene->add(box.get());
            boxes.push_back(box);
            SharedPtr<Object> twin(new LayoutBox());
            twin->setPosition(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
            flat->add(twin.get());
            twins.push_back(twin);
            const WorldBounds& bounds = box->getWorldBounds();
            floor.push_back({bounds.min, bounds.max});
        }
    }

    struct FloatBox
    {
        Vector3 min;
        Vector3 max;
    };

    SharedPtr<OctreePartition> octree{new OctreePartition()};
    SharedPtr<Scene> scene{new Scene(octree.get())};
    std::vector<SharedPtr<Object>> boxes;
    SharedPtr<Partition> flat{new Partition()};
    std::vector<SharedPtr<Object>> twins;
    std::vector<FloatBox> floor;
};

Layout& layout(int64_t count)
{
    if (count == smallCount) {
        static Layout small(smallCount);
        return small;
    }
    static Layout large(largeCount);
    return large;
}

/// workers 0: one per processor.
ThreadPool& pool(int64_t workers)
{
    static ThreadPool one(1);
    static ThreadPool all(-1);
    return workers == 1 ? one : all;
}

/// What the eight views saw, and the work it took.
struct Collection
{
    uint64_t seen = 0;
    uint64_t tested = 0;
    uint64_t nodes = 0;
};

Collection collectOctree(Layout& scene, ThreadPool& workers)
{
    scene.octree->setThreadPool(&workers);
    Collection total;
    for (int v = 0; v < viewCount; ++v) {
        PartitionQuery query;
        query.shape = &views()[v];
        scene.octree->collect(query);
        total.seen += query.results.count();
        total.tested += query.objectsTested;
        total.nodes += query.nodesVisited;
    }
    return total;
}

/// Every box through the flat partition's collection, on the calling thread.
uint64_t collectBrute(Layout& scene)
{
    uint64_t seen = 0;
    for (int v = 0; v < viewCount; ++v) {
        PartitionQuery query;
        query.shape = &views()[v];
        scene.flat->collect(query);
        seen += query.results.count();
    }
    return seen;
}

/// The floor: the float boxes side by side, the six planes of each view against each.
uint64_t collectFloor(const Layout& scene)
{
    uint64_t seen = 0;
    for (int v = 0; v < viewCount; ++v) {
        BoundsTest test;
        views()[v].getBoundsTest(test);
        for (const Layout::FloatBox& box : scene.floor)
            seen += test.outside(box.min, box.max) ? 0 : 1;
    }
    return seen;
}

/// Moves a tenth of the boxes by up to one unit per axis: forth on even frames, back on odd
/// ones, a different tenth every other frame.
void moveTenPercent(Layout& scene, uint64_t frame)
{
    static std::vector<Vector3> steps = [] {
        std::vector<Vector3> made;
        uint32_t s = 777;
        auto next = [&s] {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            return static_cast<float>(s / 4294967296.0) * 2.0f - 1.0f;
        };
        for (int i = 0; i < largeCount; ++i)
            made.emplace_back(next(), next(), next());
        return made;
    }();
    const size_t tenth = scene.boxes.size() / 10;
    const size_t first = tenth * ((frame / 2) % 10);
    const float sign = frame % 2 == 0 ? 1.0f : -1.0f;
    for (size_t i = first; i < first + tenth; ++i) {
        Object* box = scene.boxes[i].get();
        box->setPosition(box->get_position() + steps[i] * sign);
    }
}

void octreeCollect(benchmark::State& state)
{
    Layout& scene = layout(state.range(0));
    ThreadPool& workers = pool(state.range(1));
    Collection last;
    for (auto _ : state)
        last = collectOctree(scene, workers);
    state.counters["seen"] = static_cast<double>(last.seen);
    state.counters["tested"] = static_cast<double>(last.tested);
    state.counters["nodes"] = static_cast<double>(last.nodes);
    state.counters["workers"] = workers.getThreadCount();
}

void bruteForceCollect(benchmark::State& state)
{
    Layout& scene = layout(state.range(0));
    uint64_t seen = 0;
    for (auto _ : state)
        seen = collectBrute(scene);
    state.counters["seen"] = static_cast<double>(seen);
}

void floorCollect(benchmark::State& state)
{
    const Layout& scene = layout(state.range(0));
    uint64_t seen = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(seen = collectFloor(scene));
    state.counters["seen"] = static_cast<double>(seen);
}

// Relocation alone: every move asks the octree whether the box left its node.
void octreeMoveTenPercent(benchmark::State& state)
{
    Layout& scene = layout(state.range(0));
    uint64_t frame = 0;
    for (auto _ : state)
        moveTenPercent(scene, frame++);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(scene.boxes.size() / 10));
}

// One frame: a tenth of the boxes move, then the eight views are collected.
void octreeMoveAndCollect(benchmark::State& state)
{
    Layout& scene = layout(state.range(0));
    ThreadPool& workers = pool(state.range(1));
    uint64_t frame = 0;
    for (auto _ : state) {
        moveTenPercent(scene, frame++);
        benchmark::DoNotOptimize(collectOctree(scene, workers));
    }
    state.counters["workers"] = workers.getThreadCount();
}

void sizesAndWorkers(benchmark::internal::Benchmark* b)
{
    for (int64_t count : {smallCount, largeCount}) {
        for (int64_t workers : {1, 0})
            b->Args({count, workers});
    }
}

BENCHMARK(octreeCollect)->Apply(sizesAndWorkers)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(floorCollect)->Arg(smallCount)->Arg(largeCount)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(bruteForceCollect)->Arg(smallCount)->Arg(largeCount)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(octreeMoveTenPercent)->Arg(smallCount)->Arg(largeCount)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(octreeMoveAndCollect)->Apply(sizesAndWorkers)->UseRealTime()->Unit(benchmark::kMicrosecond);

/// The stated counts, from both collections on both pools, before anything is timed.
bool countsHold()
{
    bool good = true;
    for (int64_t workers : {1, 0}) {
        for (auto [count, expected] : {std::pair<int64_t, uint64_t>{smallCount, smallSeen}, {largeCount, largeSeen}}) {
            uint64_t octree = collectOctree(layout(count), pool(workers)).seen;
            uint64_t brute = collectBrute(layout(count));
            uint64_t floor = collectFloor(layout(count));
            if (octree != expected || brute != expected || floor != expected) {
                std::fprintf(stderr,
                             "%lld boxes, %d workers: the octree sees %llu, brute force %llu, the floor %llu, "
                             "expected %llu\n",
                             static_cast<long long>(count), pool(workers).getThreadCount(),
                             static_cast<unsigned long long>(octree), static_cast<unsigned long long>(brute),
                             static_cast<unsigned long long>(floor), static_cast<unsigned long long>(expected));
                good = false;
            }
        }
    }
    return good;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!countsHold())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
