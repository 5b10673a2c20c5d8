#include "bench/GeneratedModels.h"
#include "importer/AssimpImport.h"
#include "loaders/fbx/FBXLoader.h"
#include "loaders/fbx/scene/ImportedScene.h"
#include "loaders/fbx/scene/ImporterProcess.h"

#include "loaders/ResourceLoaders.h"
#include "main/StartupHooks.h"
#include "resources/ResourcePool.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace qalder;

namespace {

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
        if (!model) {
            // Timing may be neither paused nor resumed past a skip: the loop ends here.
            state.SkipWithError("the engine's loader failed");
            break;
        }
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

// The importer process's part of a load alone: the open file handed over, assimp's import there,
// the scene handed back. Beside the in-process import of the same bytes, it shows what the
// process adds.
void importThroughProcess(benchmark::State& state, const std::string& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const uint64_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        fbx::ImporterAnswer answer;
        std::string reason;
        if (!fbx::importRunner().run(file, size, fbx::ImportLimits(), answer, reason))
            state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(answer.bytes().data());
    }
    close(file);
}

void importInProcess(benchmark::State& state, const std::string& path)
{
    const std::string file = readWhole(path);
    for (auto _ : state) {
        std::string output, reason;
        if (!importer::importScene(file, output, reason))
            state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(output.data());
    }
}

// The game's reading of what the importer hands back.
void readImported(benchmark::State& state, const std::string& path)
{
    std::string output, reason;
    if (!importer::importScene(readWhole(path), output, reason))
        state.SkipWithError(reason.c_str());
    for (auto _ : state) {
        fbx::ImportedScene scene = fbx::readImportedScene(output, reason);
        benchmark::DoNotOptimize(scene.get());
    }
    state.counters["bytes"] = double(output.size());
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

// What a load costs the whole process tree: this process's CPU and its importer's, and the peak
// memory of each (VmHWM, the game's reset before the run). The importer is found among this
// process's children.
std::vector<std::string> childProcesses()
{
    std::vector<std::string> pids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (std::string pid; children >> pid;)
            pids.push_back(pid);
    }
    return pids;
}

double processSeconds(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields 14 and 15 (user and system ticks) follow the name in parentheses.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double peakMiB(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

double ownCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void resetOwnPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The engine's loader on a big generated model, with an importer of its own, started before the
// timing, so that the importer's peak is this model's.
void loadGenerated(benchmark::State& state, const std::string& path)
{
    fbx::ImporterProcess importer;
    fbx::setImportRunner(&importer);
    {
        // An empty file, which the check refuses.
        fbx::ImporterAnswer answer;
        std::string reason;
        const int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
        importer.run(empty, 0, fbx::ImportLimits(), answer, reason);
        close(empty);
    }
    std::vector<std::string> children = childProcesses();
    double importerBefore = 0;
    for (const std::string& pid : children)
        importerBefore += processSeconds(pid);
    resetOwnPeak();
    const double ownBefore = ownCpuSeconds();
    loadWithFBXLoader(state, path);
    double importerAfter = 0, importerPeak = 0;
    for (const std::string& pid : children) {
        importerAfter += processSeconds(pid);
        importerPeak = std::max(importerPeak, peakMiB(pid));
    }
    const double loads = double(state.iterations());
    state.counters["treeCPU_s"] = (ownCpuSeconds() - ownBefore + importerAfter - importerBefore) / loads;
    state.counters["gamePeak_MiB"] = peakMiB("self");
    state.counters["importerPeak_MiB"] = importerPeak;
    fbx::setImportRunner(nullptr);
}

// assimp alone as the importer asks it: the bytes from memory, the structure validated, tangents.
void readGeneratedWithAssimp(benchmark::State& state, const std::string& path)
{
    const std::string file = readWhole(path);
    resetOwnPeak();
    const double before = ownCpuSeconds();
    for (auto _ : state) {
        Assimp::Importer importer;
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, true);
        importer.SetPropertyBool(AI_CONFIG_IMPORT_REMOVE_EMPTY_BONES, false);
        const aiScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), aiProcess_ValidateDataStructure,
                                                           "");
        if (scene == nullptr || importer.ApplyPostProcessing(aiProcess_CalcTangentSpace) == nullptr)
            state.SkipWithError("assimp failed");
        benchmark::DoNotOptimize(scene);
    }
    state.counters["treeCPU_s"] = (ownCpuSeconds() - before) / double(state.iterations());
    state.counters["gamePeak_MiB"] = peakMiB("self");
}

// Big models of each format, made once into a folder of temporary files: 100,000 triangles unless
// QALDER_BENCH_TRIANGLES says otherwise (the manual runs take 2,000,000, and 350,000 for ASCII FBX).
void registerGeneratedModels()
{
    const char* asked = std::getenv("QALDER_BENCH_TRIANGLES");
    const unsigned triangles = asked != nullptr ? unsigned(std::strtoul(asked, nullptr, 10)) : 100000;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qalder-bench-models";
    for (const char* format : {"collada", "fbx", "fbxa"}) {
        const std::string path = bench::writeGridModel(folder, format, triangles);
        if (path.empty())
            continue;
        const std::string name = "generated/" + std::filesystem::path(path).filename().string();
        benchmark::RegisterBenchmark(("FBXLoader/" + name).c_str(), loadGenerated, path)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("Assimp/" + name).c_str(), readGeneratedWithAssimp, path)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

const bool registered = [] {
    // The demo's crate, the model a game of the engine loads first: its locators are copied as
    // in the game.
    installStartupHooks();
    benchmark::RegisterBenchmark("FBXLoader/demo/crate.fbx", loadWithFBXLoader,
                                 std::string(QALDER_SOURCE_DIR) + "/demo/Models/crate.fbx")
        ->Unit(benchmark::kMicrosecond);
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
        benchmark::RegisterBenchmark((std::string("ImporterProcess/") + file).c_str(), importThroughProcess, path)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("InProcessImport/") + file).c_str(), importInProcess, path)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("ReadImported/") + file).c_str(), readImported, path)
            ->Unit(benchmark::kMicrosecond);
    }
    registerGeneratedModels();
    return true;
}();

} // namespace
