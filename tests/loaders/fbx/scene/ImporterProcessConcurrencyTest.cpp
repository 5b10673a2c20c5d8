#include "loaders/fbx/scene/FbxScene.h"

#include "tests/support/AssimpModels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qalder::fbx {
namespace {

// Loads from several threads at once share the one importer process, one after the other, and
// each gets its own scene.
TEST(ImporterProcessConcurrency, LoadsFromSeveralThreadsEachGetTheirScene)
{
    std::atomic<int> loaded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&loaded, t] {
            const std::string model = qalder::test::ASSIMP_MODELS + (t % 2 ? "FBX/box.fbx" : "Collada/duck.dae");
            for (int i = 0; i < 3; ++i) {
                Importer importer;
                Scene scene;
                if (importer.initialize(model) && importer.import(scene) && scene.getRootNode() != nullptr &&
                    scene.getRootNode()->getChildCount() > 0)
                    ++loaded;
                else
                    ADD_FAILURE() << model << ": " << importer.getStatus();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(loaded.load(), 12);
}

} // namespace
} // namespace qalder::fbx
