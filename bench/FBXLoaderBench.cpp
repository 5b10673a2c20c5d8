#include "loaders/fbx/FBXLoader.h"

#include "loaders/ResourceLoaders.h"
#include "resources/ResourcePool.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>

using namespace qalder;

namespace {

const std::string ASSIMP_MODELS = "/usr/share/assimp/models/";

/// Test models of each format the loader reads, small and large, skinned and not.
const char* const FILES[] = {
    "FBX/box.fbx",    "FBX/phong_cube.fbx", "FBX/huesitos.fbx",    "FBX/animation_with_skeleton.fbx",
    "FBX/spider.fbx", "Collada/duck.dae",   "Collada/teapots.DAE", "DXF/wuson.dxf",
};

// The engine's loader with a pool of its own per load, made outside the timing, so that nothing
// of an earlier load is reused.
void loadWithFBXLoader(benchmark::State& state, const std::string& path)
{
    const String id(path.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        SharedPtr<ResourcePool> pool(new ResourcePool());
        registerResourceLoaders(*pool);
        FBXLoader loader(pool.get());
        std::istringstream unused;
        state.ResumeTiming();
        SharedPtr<Resource> model = loader.Load(unused, id);
        if (!model)
            state.SkipWithError("the engine's loader failed");
        benchmark::DoNotOptimize(model.get());
        state.PauseTiming();
        model = SharedPtr<Resource>();
        pool = SharedPtr<ResourcePool>();
        state.ResumeTiming();
    }
}

// assimp's own read of the same file as the loader asks for it: the same settings and the same
// post-processing (structure validation, tangents). What the loader takes beyond this is its own.
void readWithAssimp(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        Assimp::Importer importer;
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, true);
        importer.SetPropertyBool(AI_CONFIG_IMPORT_REMOVE_EMPTY_BONES, false);
        const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure | aiProcess_CalcTangentSpace);
        if (scene == nullptr)
            state.SkipWithError("assimp failed");
        benchmark::DoNotOptimize(scene);
    }
}

// assimp's bare read, without any post-processing: the figure the loader was first measured
// against, kept for comparison.
void readWithBareAssimp(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        if (scene == nullptr)
            state.SkipWithError("assimp failed");
        benchmark::DoNotOptimize(scene);
    }
}

const bool registered = [] {
    // Nothing lies beside this program: the loader's importer is the one this build made.
    setenv("QALDER_IMPORTER", QALDER_IMPORTER_EXE, 0);
    for (const char* file : FILES) {
        const std::string path = ASSIMP_MODELS + file;
        benchmark::RegisterBenchmark((std::string("FBXLoader/") + file).c_str(), loadWithFBXLoader, path)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("Assimp/") + file).c_str(), readWithAssimp, path)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BareAssimp/") + file).c_str(), readWithBareAssimp, path)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
