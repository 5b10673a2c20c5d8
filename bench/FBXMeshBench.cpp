#include "loaders/fbx/FBXMesh.h"

#include "resources/Model.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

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
        if (!reader.read(&mesh, materials, FBXJointMap(), model))
            state.SkipWithError(reader.getError().c_str());
        benchmark::DoNotOptimize(model.get());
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

} // namespace
