#include "loaders/md5/MD5Loader.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

using namespace qalder;

namespace {

// The demo's walking figure: the largest MD5 model the tree holds (9 joints, 264 vertices,
// a 24-frame walk).
const std::string folder = QALDER_SOURCE_DIR "/demo/Models/walker/";

// The engine's loader without a pool: index, md5mesh, material library and md5anim parsed,
// the mesh skinned and every frame built; nothing registered, no material fetched.
void loadWithMD5Loader(benchmark::State& state)
{
    MD5Loader loader(nullptr);
    const String id((folder + "walker.md5").c_str());
    for (auto _ : state) {
        std::ifstream stream(folder + "walker.md5", std::ios::binary);
        SharedPtr<Resource> model = loader.Load(stream, id);
        if (!model)
            state.SkipWithError(loader.error.c_str());
        benchmark::DoNotOptimize(model.get());
    }
}
BENCHMARK(loadWithMD5Loader)->Unit(benchmark::kMicrosecond);

// assimp's importer on the same md5mesh and md5anim, without post-processing steps.
void loadWithAssimp(benchmark::State& state)
{
    Assimp::Importer importer;
    for (auto _ : state) {
        for (const char* file : {"walker.md5mesh", "walk.md5anim"}) {
            const aiScene* scene = importer.ReadFile(folder + file, 0);
            if (scene == nullptr)
                state.SkipWithError(importer.GetErrorString());
            benchmark::DoNotOptimize(scene);
            importer.FreeScene();
        }
    }
}
BENCHMARK(loadWithAssimp)->Unit(benchmark::kMicrosecond);

} // namespace
