/*
 * Times the shape tests an octree partition relies on: a camera frustum against node boxes,
 * rebuilding the frustum as the camera turns, and a sphere against node boxes. Each test builds
 * its shapes once before the timed loop, so only the tests are measured. Results go to
 * DoNotOptimize so the calls are not dropped.
 */
#include "math/AABox.h"
#include "math/Frustum.h"
#include "math/Sphere.h"
#include "math/Transform.h"

#include <benchmark/benchmark.h>

using namespace qalder;

// The partition collection's hottest pair: a camera frustum against octree node boxes.
static void frustumAgainstNodes(benchmark::State& state)
{
    Frustum frustum;
    frustum.setup(0.1f, 100, 0.6f, 0.45f);
    frustum.update(Transform(Quaternion(Vector3(0, 0, 1), 0.3f), Vector3(0, -20, 2), Vector3(1, 1, 1)));
    AABox nodes[64];
    for (int i = 0; i < 64; ++i)
        nodes[i].update(Transform(Quaternion(), Vector3(float(i % 8) * 8 - 32, float(i / 8) * 8, 0), Vector3(8, 8, 8)));
    for (auto _ : state) {
        int hits = 0;
        for (const AABox& node : nodes)
            hits += frustum.intersects(node) + frustum.contains(node);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(frustumAgainstNodes);

// A moving camera recomputes its frustum's vertices, normals and intervals every frame.
static void frustumUpdate(benchmark::State& state)
{
    Frustum frustum;
    frustum.setup(0.1f, 100, 0.6f, 0.45f);
    float angle = 0;
    for (auto _ : state) {
        // The angle changes every iteration, so each update works on a new orientation.
        angle += 0.001f;
        frustum.update(Transform(Quaternion(Vector3(0, 0, 1), angle), Vector3(1, 2, 3), Vector3(1, 1, 1)));
        benchmark::DoNotOptimize(frustum.getNormals().items());
    }
}
BENCHMARK(frustumUpdate);

// Object volumes against node boxes.
static void sphereAgainstNodes(benchmark::State& state)
{
    Sphere sphere(Vector3(3, 4, 5), 2);
    AABox nodes[64];
    for (int i = 0; i < 64; ++i)
        nodes[i].update(Transform(Quaternion(), Vector3(float(i % 8) - 4, float(i / 8), 5), Vector3(1, 1, 1)));
    for (auto _ : state) {
        int hits = 0;
        for (const AABox& node : nodes)
            hits += node.intersects(sphere) + node.contains(sphere);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(sphereAgainstNodes);
