#include "loaders/3ds/A3DSLoader.h"
#include "tests/support/A3DSWriter.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qalder;
using namespace qalder::test::a3ds;

namespace {

/// A rolling terrain of 160 x 160 quads, 51,200 triangles over 25,921 shared vertices, in one
/// smoothing group and one material group: every vertex's normal joins up to six faces.
std::string terrain()
{
    constexpr int cells = 160;
    std::vector<Vector3> vertices;
    std::vector<Vector2> uvs;
    for (int y = 0; y <= cells; ++y) {
        for (int x = 0; x <= cells; ++x) {
            vertices.push_back(Vector3(float(x), float(y), std::sin(x * 0.2f) * std::cos(y * 0.15f) * 3.0f));
            uvs.push_back(Vector2(float(x) / cells, float(y) / cells));
        }
    }
    std::vector<Face> faces;
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            auto corner = [](int cx, int cy) { return uint16_t(cy * (cells + 1) + cx); };
            faces.push_back({corner(x, y), corner(x + 1, y), corner(x + 1, y + 1)});
            faces.push_back({corner(x, y), corner(x + 1, y + 1), corner(x, y + 1)});
        }
    }
    std::vector<uint16_t> all(faces.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint16_t(i);
    std::vector<uint32_t> groups(faces.size(), 1);
    return file3ds(material("ground", byteColor(90, 140, 60)) +
                   namedObject("terrain", vertexList(vertices) + texCoords(uvs) +
                                              faceList(faces, materialGroup("ground", all) + smoothing(groups))));
}

/// The terrain written once per run to a file of its own, removed at exit.
struct TerrainFile
{
    TerrainFile()
        : path((std::filesystem::temp_directory_path() / ("qalder-terrain-" + std::to_string(getpid()) + ".3ds"))
                   .string())
    {
        std::ofstream(path, std::ios::binary) << terrain();
    }
    ~TerrainFile() { std::filesystem::remove(path); }
    std::string path;
};

const std::string& terrainFile()
{
    static const TerrainFile file;
    return file.path;
}

// The engine's loader without a pool: parsing, normals and surfaces, no registration.
void loadWithA3DSLoader(benchmark::State& state)
{
    A3DSLoader loader(nullptr);
    String id(terrainFile().c_str());
    for (auto _ : state) {
        std::ifstream stream(terrainFile(), std::ios::binary);
        SharedPtr<Resource> model = loader.Load(stream, id);
        if (!model)
            state.SkipWithError("the engine's loader failed");
        benchmark::DoNotOptimize(model.get());
    }
}
BENCHMARK(loadWithA3DSLoader)->Unit(benchmark::kMillisecond);

// assimp's importer without post-processing steps, as the yardstick.
void loadWithAssimp(benchmark::State& state)
{
    Assimp::Importer importer;
    for (auto _ : state) {
        const aiScene* scene = importer.ReadFile(terrainFile(), 0);
        if (scene == nullptr)
            state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene);
        importer.FreeScene();
    }
}
BENCHMARK(loadWithAssimp)->Unit(benchmark::kMillisecond);

} // namespace
