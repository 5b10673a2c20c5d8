#include "tests/support/AssimpModels.h"
#include "tests/support/TempDir.h"

#include <assimp/Importer.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

namespace qalder {
namespace {

#if defined(QALDER_ASAN)

// A cube whose deflated vertex array has a broken zlib header: assimp gives up on the array
// without ending its inflate stream.
std::string cubeWithBrokenVertices()
{
    std::string bytes = test::readFile(test::ASSIMP_MODELS + "FBX/phong_cube.fbx");
    const size_t vertices = bytes.find("\x08Vertices");
    EXPECT_NE(vertices, std::string::npos);
    // The name, then the type, the length, the encoding (1: deflate) and the stored size.
    const size_t array = vertices + 9;
    EXPECT_EQ(bytes.substr(array, 1), "d");
    EXPECT_EQ(bytes[array + 5], 1);
    bytes[array + 13] = 0;
    return bytes;
}

// Opens an inflate stream as the engine's own code does and loses it.
[[gnu::noinline]] void loseInflateStream()
{
    auto* stream = new z_stream{};
    inflateInit2(stream, -MAX_WBITS);
}

// The leak check at exit passes over the inflate states assimp loses, and still reports one that
// the engine's own code loses: both are allocated inside zlib.
TEST(LeakSuppressionsDeathTest, AssimpsLostInflateStreamsPassAndTheEnginesAreReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const std::string path = dir.write("cube.fbx", cubeWithBrokenVertices()).string();
    EXPECT_EXIT(
        {
            Assimp::Importer importer;
            (void)importer.ReadFile(path, 0);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_DEATH(
        {
            loseInflateStream();
            std::exit(0);
        },
        "LeakSanitizer: detected memory leaks(.|\n)* in inflateInit2_ ");
}

#endif

} // namespace
} // namespace qalder
