#include "loaders/md5/MD5Loader.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace qalder;

namespace {

// The demo's walking figure: the largest MD5 model the tree ships (9 joints, 264 vertices, a
// 24-frame walk). Small: opening its four files weighs as much as reading them.
const std::string walkerFolder = QALDER_SOURCE_DIR "/demo/Models/walker/";

/// A heavy figure written once per run to a folder of its own, removed at exit: 60 joints in
/// a tree of five limbs, a box of 24 vertices per joint with four weights each (1,440
/// vertices, 5,760 weights), and 240 frames that animate every joint's position and rotation.
struct HeavyFigure
{
    static constexpr int joints = 60;
    static constexpr int frames = 240;

    HeavyFigure() : folder(std::filesystem::temp_directory_path() / ("qalder-md5-bench-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "heavy.md5") << "mesh heavy.md5mesh\nmtllib heavy.mtl\nanim heavy.md5anim\n";
        std::ofstream(folder / "heavy.mtl") << "mtl skin\n";
        std::ofstream(folder / "heavy.md5mesh") << mesh();
        std::ofstream(folder / "heavy.md5anim") << animation();
    }
    ~HeavyFigure() { std::filesystem::remove_all(folder); }

    /// Joint j hangs below joint j - 5 (the first five are roots' children of joint 0).
    static int parentOf(int j) { return j == 0 ? -1 : (j < 6 ? 0 : j - 5); }

    static std::string mesh()
    {
        std::ostringstream out;
        out << "MD5Version 10\ncommandline \"\"\n\nnumJoints " << joints << "\nnumMeshes 1\n\njoints {\n";
        for (int j = 0; j < joints; ++j)
            out << "\t\"joint" << j << "\"\t" << parentOf(j) << " ( " << (j % 5) * 0.25f << " 0 "
                << 2.0f - (j / 5) * 0.15f << " ) ( 0.0123456789 -0.0234567891 0.0345678912 )\t\t//\n";
        out << "}\n\nmesh {\n\tshader \"skin\"\n\n\tnumverts " << joints * 24 << "\n";
        for (int v = 0; v < joints * 24; ++v)
            out << "\tvert " << v << " ( " << (v % 4) * 0.25f << " " << (v % 3) * 0.5f << " ) " << v * 4 << " 4\n";
        out << "\n\tnumtris " << joints * 12 << "\n";
        for (int t = 0; t < joints * 12; ++t) {
            int q = (t / 2) * 4;
            out << "\ttri " << t << " " << q << " " << q + 1 + t % 2 << " " << q + 2 + t % 2 << "\n";
        }
        out << "\n\tnumweights " << joints * 96 << "\n";
        for (int w = 0; w < joints * 96; ++w) {
            int j = w / 96;
            int corner = (w / 4) % 8;
            out << "\tweight " << w << " "
                << (w % 4 == 0        ? j
                    : parentOf(j) < 0 ? j
                                      : parentOf(j))
                << " 0.25 ( " << (corner & 1 ? 0.0512345f : -0.0512345f) << " "
                << (corner & 2 ? 0.0498765f : -0.0498765f) << " " << (corner & 4 ? 0.0123457f : -0.1234567f) << " )\n";
        }
        out << "}\n";
        return out.str();
    }

    static std::string animation()
    {
        std::ostringstream out;
        out << "MD5Version 10\ncommandline \"\"\n\nnumFrames " << frames << "\nnumJoints " << joints
            << "\nframeRate 24\nnumAnimatedComponents " << joints * 6 << "\n\nhierarchy {\n";
        for (int j = 0; j < joints; ++j)
            out << "\t\"joint" << j << "\"\t" << parentOf(j) << " 63 " << j * 6 << "\t//\n";
        out << "}\n\nbounds {\n";
        for (int f = 0; f < frames; ++f)
            out << "\t( -1.2345678 -1.2345678 -0.0123456 ) ( 1.2345678 1.2345678 2.3456789 )\n";
        out << "}\n\nbaseframe {\n";
        for (int j = 0; j < joints; ++j)
            out << "\t( 0.25 0 -0.15 ) ( 0.0123456789 -0.0234567891 0.0345678912 )\n";
        out << "}\n";
        for (int f = 0; f < frames; ++f) {
            out << "\nframe " << f << " {\n";
            for (int j = 0; j < joints; ++j) {
                float a = std::sin(0.1f * float(f) + 0.3f * float(j));
                out << "\t" << 0.25f + 0.01f * a << " " << 0.0123456f * a << " " << -0.15f << " " << 0.1234567f * a
                    << " " << -0.0567891f * a << " " << 0.0345678f * a << "\n";
            }
            out << "}\n";
        }
        return out.str();
    }

    std::filesystem::path folder;
};

const std::string& heavyFolder()
{
    static const HeavyFigure figure;
    static const std::string folder = figure.folder.string() + "/";
    return folder;
}

// The engine's loader without a pool: index, md5mesh, material library and md5anim parsed,
// the mesh skinned and every frame built; nothing registered, no material fetched.
void loadWithMD5Loader(benchmark::State& state, const std::string& folder, const std::string& index)
{
    MD5Loader loader(nullptr);
    const String id((folder + index).c_str());
    for (auto _ : state) {
        std::ifstream stream(folder + index, std::ios::binary);
        SharedPtr<Resource> model = loader.Load(stream, id);
        if (!model)
            state.SkipWithError(loader.error.c_str());
        benchmark::DoNotOptimize(model.get());
    }
}

// assimp's importer on the same md5mesh and md5anim, without post-processing steps.
void loadWithAssimp(benchmark::State& state, const std::string& folder, const std::string& mesh,
                    const std::string& anim)
{
    Assimp::Importer importer;
    for (auto _ : state) {
        for (const std::string& file : {mesh, anim}) {
            const aiScene* scene = importer.ReadFile(folder + file, 0);
            if (scene == nullptr)
                state.SkipWithError(importer.GetErrorString());
            benchmark::DoNotOptimize(scene);
            importer.FreeScene();
        }
    }
}

void walkerWithMD5Loader(benchmark::State& state)
{
    loadWithMD5Loader(state, walkerFolder, "walker.md5");
}
BENCHMARK(walkerWithMD5Loader)->Unit(benchmark::kMicrosecond);

void walkerWithAssimp(benchmark::State& state)
{
    loadWithAssimp(state, walkerFolder, "walker.md5mesh", "walk.md5anim");
}
BENCHMARK(walkerWithAssimp)->Unit(benchmark::kMicrosecond);

void heavyWithMD5Loader(benchmark::State& state)
{
    loadWithMD5Loader(state, heavyFolder(), "heavy.md5");
}
BENCHMARK(heavyWithMD5Loader)->Unit(benchmark::kMillisecond);

void heavyWithAssimp(benchmark::State& state)
{
    loadWithAssimp(state, heavyFolder(), "heavy.md5mesh", "heavy.md5anim");
}
BENCHMARK(heavyWithAssimp)->Unit(benchmark::kMillisecond);

} // namespace
