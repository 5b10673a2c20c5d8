#include "loaders/fbx/FBXMesh.h"

#include "resources/Model.h"
#include "tests/support/ScatteredNormals.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

using namespace qalder;

namespace {

/// A flat disc of n triangles around one centre point, without normals: the centre's corners
/// all have one face normal, the case that made the build quadratic in them.
void makeDisc(fbx::Mesh& mesh, int n)
{
    mesh.controlPoints.push_back({0, 0, 0});
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        mesh.controlPoints.push_back({std::cos(a), std::sin(a), 0});
    }
    mesh.polygonStart.clear();
    for (int i = 0; i < n; ++i) {
        mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
        mesh.polygonVertices.insert(mesh.polygonVertices.end(), {0, 1 + i, 1 + (i + 1) % n});
    }
    mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
}

/// count flat polygons of the most corners assimp keeps in a face, each on points of its own.
void makeBigPolygons(fbx::Mesh& mesh, int count)
{
    constexpr int corners = 32767;
    mesh.polygonStart.clear();
    for (int p = 0; p < count; ++p) {
        mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
        for (int i = 0; i < corners; ++i) {
            const double a = 2 * std::numbers::pi * i / corners;
            mesh.polygonVertices.push_back(int(mesh.controlPoints.size()));
            mesh.controlPoints.push_back({std::cos(a), std::sin(a), double(p)});
        }
    }
    mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
}

/// An ordinary mesh beside those: a wavy grid of n x n quads without normals, each point shared
/// by up to six triangles of differing face normals.
void makeGrid(fbx::Mesh& mesh, int n)
{
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            mesh.controlPoints.push_back({double(x), double(y), std::sin(x * 0.2) * std::cos(y * 0.15) * 3});
    mesh.polygonStart.clear();
    const auto point = [n](int x, int y) { return y * (n + 1) + x; };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
            mesh.polygonVertices.insert(mesh.polygonVertices.end(),
                                        {point(x, y), point(x + 1, y), point(x + 1, y + 1)});
            mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
            mesh.polygonVertices.insert(mesh.polygonVertices.end(),
                                        {point(x, y), point(x + 1, y + 1), point(x, y + 1)});
        }
    mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
}

/// Normals of the mesh's own, one per corner.
void setNormals(fbx::Mesh& mesh, const std::vector<std::array<double, 3>>& normals)
{
    mesh.normals.direct.clear();
    for (const std::array<double, 3>& n : normals)
        mesh.normals.direct.push_back({float(n[0]), float(n[1]), float(n[2])});
    mesh.hasNormals = true;
}

/// A smooth cone of n triangles around its apex: the apex's corners each have a normal of their
/// own, the honest case that fills a point with the most slots.
void makeCone(fbx::Mesh& mesh, int n)
{
    mesh.controlPoints.push_back({0, 0, 1});
    const auto normal = [](double a) -> std::array<double, 3> {
        const double l = std::sqrt(2.0);
        return {std::cos(a) / l, std::sin(a) / l, 1 / l};
    };
    std::vector<std::array<double, 3>> normals;
    mesh.polygonStart.clear();
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n, step = 2 * std::numbers::pi / n;
        mesh.controlPoints.push_back({std::cos(a), std::sin(a), 0});
        mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
        mesh.polygonVertices.insert(mesh.polygonVertices.end(), {0, 1 + i, 1 + (i + 1) % n});
        normals.insert(normals.end(), {normal(a + step / 2), normal(a), normal(a + step)});
    }
    mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
    setNormals(mesh, normals);
}

/// A smooth sphere of n slices and n / 2 stacks, the poles fans of n triangles.
void makeSphere(fbx::Mesh& mesh, int n)
{
    const int stacks = n / 2;
    const auto point = [&](int slice, int stack) -> std::array<double, 3> {
        const double a = 2 * std::numbers::pi * slice / n, b = std::numbers::pi * stack / stacks;
        return {std::sin(b) * std::cos(a), std::sin(b) * std::sin(a), std::cos(b)};
    };
    mesh.controlPoints.push_back({0, 0, 1});
    for (int stack = 1; stack < stacks; ++stack)
        for (int slice = 0; slice < n; ++slice)
            mesh.controlPoints.push_back(point(slice, stack));
    mesh.controlPoints.push_back({0, 0, -1});
    const auto index = [&](int slice, int stack) {
        if (stack == 0)
            return 0;
        if (stack == stacks)
            return int(mesh.controlPoints.size()) - 1;
        return 1 + (stack - 1) * n + slice % n;
    };
    std::vector<std::array<double, 3>> normals;
    mesh.polygonStart.clear();
    const auto triangle = [&](std::array<int, 3> slices, std::array<int, 3> rows) {
        mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
        for (int j = 0; j < 3; ++j) {
            mesh.polygonVertices.push_back(index(slices[j], rows[j]));
            normals.push_back(mesh.controlPoints[size_t(mesh.polygonVertices.back())]);
        }
    };
    for (int stack = 0; stack < stacks; ++stack)
        for (int slice = 0; slice < n; ++slice) {
            if (stack > 0)
                triangle({slice, slice + 1, slice + 1}, {stack, stack, stack + 1});
            if (stack + 1 < stacks)
                triangle({slice, slice + 1, slice}, {stack, stack + 1, stack + 1});
        }
    mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
    setNormals(mesh, normals);
}

// The game's build of one scene mesh into the engine's mesh and surfaces, the scene made outside
// the timing.
void buildMesh(benchmark::State& state, void (*make)(fbx::Mesh&, int))
{
    fbx::Node node;
    fbx::Mesh mesh;
    mesh.node = &node;
    make(mesh, int(state.range(0)));
    for (auto _ : state) {
        SharedPtr<Model> model(new Model("bench"));
        FBXMaterialMap materials;
        FBXMesh reader(nullptr);
        if (!reader.read(&node, &mesh, materials, FBXJointMap(), model))
            state.SkipWithError(reader.getError().c_str());
        benchmark::DoNotOptimize(model.get());
    }
    state.SetComplexityN(int64_t(mesh.polygonVertices.size()));
}

// Normals scattered at random around one point, timed until the mesh is refused.
void refuseScatteredNormals(benchmark::State& state)
{
    fbx::Node node;
    fbx::Mesh mesh;
    mesh.node = &node;
    test::makeScatteredNormals(mesh, int(state.range(0)));
    for (auto _ : state) {
        SharedPtr<Model> model(new Model("bench"));
        FBXMaterialMap materials;
        FBXMesh reader(nullptr);
        if (reader.read(&node, &mesh, materials, FBXJointMap(), model))
            state.SkipWithError("built");
    }
    state.SetComplexityN(int64_t(mesh.polygonVertices.size()));
}

BENCHMARK_CAPTURE(buildMesh, Disc, makeDisc)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildMesh, BigPolygons, makeBigPolygons)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildMesh, Grid, makeGrid)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildMesh, Cone, makeCone)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildMesh, Sphere, makeSphere)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(refuseScatteredNormals)
    ->Arg(100000)
    ->Arg(200000)
    ->Arg(400000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

} // namespace
