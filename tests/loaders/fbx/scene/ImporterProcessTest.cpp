#include "loaders/fbx/scene/ImporterProcess.h"

#include "importer/AssimpImport.h"
#include "loaders/fbx/scene/FbxScene.h"
#include "loaders/fbx/scene/ImportedScene.h"

#include "tests/support/AssimpModels.h"
#include "tests/support/ImportBytes.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/TempDir.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace qalder::fbx {
namespace {

using qalder::test::ASSIMP_MODELS;
using qalder::test::importBytes;
using qalder::test::readFile;
using qalder::test::TempDir;

std::string malformed(const std::string& name)
{
    return readFile(std::string(QALDER_SOURCE_DIR) + "/tests/loaders/fbx/scene/malformed/" + name);
}

// Whether the bytes lie in a mapping of the importer's memory file.
bool inMemoryFile(std::string_view bytes)
{
    const auto at = reinterpret_cast<uintptr_t>(bytes.data());
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 && at >= start && at < end)
            return line.find("memfd:qalder-scene") != std::string::npos;
    }
    return false;
}

// Each way an importer can end or fail to answer is a reason for the load, and the next load on
// the same importer process is served (the fake answers other files by refusing them with their
// text).
TEST(ImporterProcess, AnImporterThatEndsOrTalksNonsenseRefusesTheLoadAndTheNextIsServed)
{
    struct Case
    {
        const char* file;
        uint32_t milliseconds;
        const char* reason;
    };
    const Case cases[] = {
        {"crash", 30000, "the importer ended with signal 11 (Segmentation fault)"},
        {"abort", 30000, "the importer ended with signal 6 (Aborted)"},
        {"exit", 30000, "the importer ended with exit status 3"},
        {"spin", 300, "the importer took longer than 0.3 s"},
        {"claims a huge scene", 30000, "the importer's answer is malformed"},
        {"cut short", 30000, "the importer ended with exit status 0"},
        // A small scene comes through the channel: never past its bound, and whole.
        {"claims a small scene past the bound", 30000, "the importer's answer is malformed"},
        {"small scene cut short", 30000, "the importer ended with exit status 0"},
        // The scene's memory file: read in place, so it must be one that can neither shrink nor
        // change under the game, of the size claimed.
        {"claims less than its file", 30000, "the importer's answer is malformed (size)"},
        {"unsealed", 30000, "the importer's answer is malformed (not a sealed memory file)"},
        {"shrinks", 30000, "the importer's answer is malformed (not a sealed memory file)"},
        {"changes", 30000, "the importer's answer is malformed (not a sealed memory file)"},
        {"own program", 30000, "the importer's answer is malformed (not a sealed memory file)"},
        {"pipe", 30000, "the importer's answer is malformed (not a file)"},
        {"no memory file", 30000, "the importer's answer is malformed (not one memory file)"},
    };
    ImporterProcess importer(QALDER_FAKE_IMPORTER_EXE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ImporterAnswer answer;
        std::string reason;
        ImportLimits limits;
        limits.timeMilliseconds = c.milliseconds;
        EXPECT_FALSE(importBytes(importer, c.file, limits, answer, reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(answer.bytes().empty());
        EXPECT_FALSE(importBytes(importer, "next", ImportLimits(), answer, reason));
        EXPECT_EQ(reason, "next");
    }
}

// Whatever descriptors an answer carries, the game keeps none but the one memory file it expects,
// and that only while it reads it: loads of such answers leave nothing open.
TEST(ImporterProcess, AnAnswerLeavesNoDescriptorOpen)
{
    struct Case
    {
        const char* file;
        const char* reason; // none: the scene "garbage" loads
    };
    const Case cases[] = {
        {"two memory files", "the importer's answer is malformed (not one memory file)"},
        {"more memory files than the message holds", "the importer's answer is malformed (not one memory file)"},
        {"memory files on the header:garbage", nullptr},
        {"unsealed", "the importer's answer is malformed (not a sealed memory file)"},
        {"own program", "the importer's answer is malformed (not a sealed memory file)"},
        {"pipe", "the importer's answer is malformed (not a file)"},
        {"scene:garbage", nullptr},
    };
    ImporterProcess importer(QALDER_FAKE_IMPORTER_EXE);
    ImporterAnswer answer;
    std::string reason;
    // The channel to the importer is open from the first load on.
    EXPECT_FALSE(importBytes(importer, "first", ImportLimits(), answer, reason));
    const size_t before = test::openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (int load = 0; load < 3; ++load) {
            EXPECT_EQ(importBytes(importer, c.file, ImportLimits(), answer, reason), c.reason == nullptr);
            if (c.reason != nullptr)
                EXPECT_EQ(reason, c.reason);
            else
                EXPECT_EQ(answer.bytes(), "garbage");
            answer.reset();
            // A malformed answer ends the importer: the next load starts another.
            EXPECT_FALSE(importBytes(importer, "next", ImportLimits(), answer, reason));
            EXPECT_EQ(test::openDescriptors(), before);
        }
    }
}

// An answer that claims the whole space its import was given, in a memory file of a few bytes, is
// refused by the file's size before anything is mapped, and costs the game no memory.
TEST(ImporterProcess, AnAnswerClaimedButNotSentTakesNoMemory)
{
    ImporterProcess importer(QALDER_FAKE_IMPORTER_EXE);
    ImporterAnswer answer;
    std::string reason;
    const size_t before = test::residentBytes();
    EXPECT_FALSE(importBytes(importer, "claims its whole space", ImportLimits(), answer, reason));
    EXPECT_EQ(reason, "the importer's answer is malformed (size)");
    EXPECT_LT(test::residentBytes(), before + (size_t(64) << 20));
}

// A memory file as large as it claims but past the model's share, here a sparse one of the
// import's whole space, is refused with the share's reason before it is mapped: mapping faults
// in every page, holes too. The importer, which answered as it should, serves the next load.
TEST(ImporterProcess, AnAnswerPastTheModelsShareIsRefusedBeforeItIsMapped)
{
    ImporterProcess importer(QALDER_FAKE_IMPORTER_EXE);
    ImporterAnswer answer;
    std::string reason;
    EXPECT_FALSE(importBytes(importer, "first", ImportLimits(), answer, reason));
    ImportLimits limits;
    limits.addressSpaceBytes = uint64_t(512) << 20;
    limits.modelBytes = uint64_t(64) << 20;
    test::resetPeakResident();
    const size_t before = test::peakResidentBytes();
    EXPECT_FALSE(importBytes(importer, "sparse scene of its whole space", limits, answer, reason));
    EXPECT_EQ(reason, "The model would take more memory than its share of 64 MiB");
    EXPECT_TRUE(answer.bytes().empty());
    EXPECT_LT(test::peakResidentBytes(), before + (size_t(32) << 20));
    EXPECT_FALSE(importBytes(importer, "next", limits, answer, reason));
    EXPECT_EQ(reason, "next");
}

// A scene comes back as the bytes of the importer's memory file, mapped read-only in the game,
// or, when small, as the bytes it sent through the channel.
TEST(ImporterProcess, ASceneIsReadFromTheImportersMemoryFile)
{
    ImporterProcess importer(QALDER_FAKE_IMPORTER_EXE);
    ImporterAnswer answer;
    std::string reason;
    ASSERT_TRUE(importBytes(importer, "scene:the scene's bytes", ImportLimits(), answer, reason)) << reason;
    EXPECT_EQ(answer.bytes(), "the scene's bytes");
    ImporterAnswer kept = std::move(answer);
    EXPECT_TRUE(answer.bytes().empty());
    EXPECT_EQ(kept.bytes(), "the scene's bytes");
    // A small scene, through the channel, is held the same way; and a mapping replaced by it goes.
    ASSERT_TRUE(importBytes(importer, "small scene:a small scene", ImportLimits(), kept, reason)) << reason;
    EXPECT_EQ(kept.bytes(), "a small scene");
    answer = std::move(kept);
    EXPECT_TRUE(kept.bytes().empty());
    EXPECT_EQ(answer.bytes(), "a small scene");
}

// A load that fails in an importer that served earlier loads is tried again in a fresh one: what
// an earlier file left behind in it does not refuse the next.
TEST(ImporterProcess, ALoadThatFailsInAUsedImporterIsTriedInAFreshOne)
{
    ImporterProcess importer(QALDER_FAKE_IMPORTER_EXE);
    ImporterAnswer answer;
    std::string reason;
    EXPECT_FALSE(importBytes(importer, "first", ImportLimits(), answer, reason));
    EXPECT_FALSE(importBytes(importer, "crash unless fresh", ImportLimits(), answer, reason));
    EXPECT_EQ(reason, "crash unless fresh");
    // A fresh importer that fails is not asked twice.
    ImporterProcess fresh(QALDER_FAKE_IMPORTER_EXE);
    EXPECT_FALSE(importBytes(fresh, "crash", ImportLimits(), answer, reason));
    EXPECT_EQ(reason, "the importer ended with signal 11 (Segmentation fault)");
}

// A small file that asks assimp for gigabytes is refused as under a fixed gigabyte; a large one
// gets room for its model, up to the limit.
TEST(ImporterProcess, AnImportsAddressSpaceGrowsWithItsFileUpToTheLimit)
{
    struct Case
    {
        size_t fileBytes;
        uint64_t limit;
        uint64_t space;
    };
    constexpr uint64_t MiB = 1 << 20;
    const Case cases[] = {
        {6, 8192 * MiB, 1024 * MiB + 6 * 64},
        {16 * MiB, 8192 * MiB, 2048 * MiB},
        {16 * MiB, 1536 * MiB, 1536 * MiB},
        {6, 512 * MiB, 512 * MiB},
    };
    ImporterProcess importer(QALDER_FAKE_IMPORTER_EXE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileBytes);
        std::string file = "space?";
        file.resize(c.fileBytes, ' ');
        ImportLimits limits;
        limits.addressSpaceBytes = c.limit;
        ImporterAnswer answer;
        std::string reason;
        EXPECT_FALSE(importBytes(importer, file, limits, answer, reason));
        EXPECT_EQ(reason, std::to_string(c.space));
    }
}

TEST(ImporterProcess, AMissingImporterIsAReason)
{
    ImporterProcess importer("/nonexistent/QalderImporter");
    ImporterAnswer answer;
    std::string reason;
    EXPECT_FALSE(importBytes(importer, "file", ImportLimits(), answer, reason));
    EXPECT_EQ(reason, "the importer could not be started (/nonexistent/QalderImporter): No such file or directory");
}

// Once the game is ending a load is refused without an importer being started for it.
TEST(ImporterProcess, ALoadAfterTheGameStoppedStartsNoImporter)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    setImportStopDescriptor(ends[0]);
    ImporterProcess importer("/nonexistent/QalderImporter");
    ImporterAnswer answer;
    std::string reason;
    EXPECT_FALSE(importBytes(importer, "file", ImportLimits(), answer, reason));
    EXPECT_EQ(reason, "the game is ending"); // not that the importer could not be started
    setImportStopDescriptor(-1);
    close(ends[0]);
    close(ends[1]);
}

// Output the game cannot read is the load's reason, through the whole import.
TEST(ImporterProcess, OutputTheGameCannotReadRefusesTheModel)
{
    ImporterProcess fake(QALDER_FAKE_IMPORTER_EXE);
    setImportRunner(&fake);
    TempDir dir("qalder-importer");
    dir.write("garbage.fbx", "garbage");
    Importer importer;
    Scene scene;
    EXPECT_TRUE(importer.initialize((dir / "garbage.fbx").string()));
    EXPECT_FALSE(importer.import(scene));
    setImportRunner(nullptr);
    EXPECT_EQ(importer.getStatus(), "the importer's output is malformed (header)");
    EXPECT_EQ(scene.getRootNode(), nullptr);
}

// The real importer: files its check refuses get the check's reason; on files that get past the
// check, assimp's stack overflow and its request for gigabytes end the importer; a real model
// then loads through it, and a load it takes too long over is stopped.
TEST(ImporterProcess, TheImporterBoundsWhatAssimpDoesAndThenServesARealModel)
{
    struct Case
    {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"model-parented-to-itself.fbx", "The node tree has a cycle"},
        {"model-parented-to-itself-behind-four-zero-bytes.fbx",
         "the importer ended with signal 11 (Segmentation fault)"},
        {"name-array-counting-four-billion.dae", "the importer went past its address-space limit of 1024 MiB"},
    };
    ImporterProcess importer;
    ImporterAnswer answer;
    std::string reason;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_FALSE(importBytes(importer, malformed(c.file), ImportLimits(), answer, reason));
        EXPECT_EQ(reason, c.reason);
    }

    const std::string spider = readFile(ASSIMP_MODELS + "FBX/spider.fbx");
    ASSERT_TRUE(importBytes(importer, spider, ImportLimits(), answer, reason)) << reason;
    const ImportedScene scene = readImportedScene(answer.bytes(), reason);
    ASSERT_NE(scene, nullptr) << reason;
    EXPECT_GT(scene->mNumMeshes, 0u);

    // A game thread the system leaves waiting longer than the import finds it done: the load is
    // stopped on the first try that really waits.
    ImportLimits instant;
    instant.timeMilliseconds = 1;
    bool stopped = false;
    for (int attempt = 0; attempt < 20 && !stopped; ++attempt)
        stopped = !importBytes(importer, spider, instant, answer, reason);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(reason, "the importer took longer than 0.001 s");
}

// An importer's first scene comes in its memory file however small, also after a refusal: the
// game has no block kept for it yet. A small scene after it comes through the channel.
TEST(ImporterProcess, AnImportersFirstSceneComesInItsMemoryFileAndASmallOneAfterThroughTheChannel)
{
    ImporterProcess importer;
    ImporterAnswer answer;
    std::string reason;
    EXPECT_FALSE(importBytes(importer, malformed("model-parented-to-itself.fbx"), ImportLimits(), answer, reason));
    const std::string spider = readFile(ASSIMP_MODELS + "FBX/spider.fbx");
    ASSERT_TRUE(importBytes(importer, spider, ImportLimits(), answer, reason)) << reason;
    EXPECT_TRUE(inMemoryFile(answer.bytes()));
    const std::string first(answer.bytes());
    ASSERT_TRUE(importBytes(importer, spider, ImportLimits(), answer, reason)) << reason;
    EXPECT_FALSE(inMemoryFile(answer.bytes()));
    EXPECT_TRUE(answer.bytes() == first);
}

// An open file is read by the importer itself: the answer is the one its bytes get, also for a
// file that has grown since its size was taken (what follows is not read) and one whose refusal
// comes from the check; the scene is the one the import in this process writes.
TEST(ImporterProcess, TheImporterReadsAnOpenFileItself)
{
    ImporterProcess importer;
    ImporterAnswer opened;
    std::string reason;
    const std::string spider = readFile(ASSIMP_MODELS + "FBX/spider.fbx");
    std::string here;
    ASSERT_TRUE(importer::importScene(spider, here, reason)) << reason;
    TempDir dir("qalder-importer-file");
    const std::string path = dir.write("spider.fbx", spider + "trailing bytes").string();
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_TRUE(importer.run(file, spider.size(), ImportLimits(), opened, reason)) << reason;
    EXPECT_TRUE(opened.bytes() == here);
    close(file);

    const std::string cycle = dir.write("cycle.fbx", malformed("model-parented-to-itself.fbx")).string();
    const int refused = open(cycle.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(refused, 0);
    EXPECT_FALSE(importer.run(refused, std::filesystem::file_size(cycle), ImportLimits(), opened, reason));
    EXPECT_EQ(reason, "The node tree has a cycle");
    close(refused);
}

} // namespace
} // namespace qalder::fbx
