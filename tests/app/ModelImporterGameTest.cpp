#include "loaders/fbx/scene/ImportRunner.h"
#include "loaders/fbx/scene/SceneNodes.h"
#include "tests/support/AsciiFbx.h"
#include "tests/support/ImporterAnswers.h"
#include "tests/support/LogMatch.h"
#include "tests/support/ModelGames.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

using qalder::test::chainNodes;
using qalder::test::FAKE_ANSWER;
using qalder::test::holdsInOrder;
using qalder::test::importerAnswer;
using qalder::test::instancingNodes;
using qalder::test::loadingModels;
using qalder::test::QalderProcess;
using qalder::test::qalderWithImporter;
using qalder::test::readFile;
using qalder::test::skeletonTakeFbx;
using qalder::test::TempDir;
using qalder::test::waitForProcessEnd;
using qalder::test::writeGame;

// A game's models are imported by the importer beside Qalder, within the bounds config.ini sets:
// the demo's crate loads by default, and a load past the address-space limit is refused with the
// reason while the game goes on to quit cleanly.
TEST(ModelImporterGame, ModelsLoadThroughTheImporterWithinTheConfiguredBounds)
{
    struct Case
    {
        const char* name;
        std::string model; // the file's bytes
        std::string importer;
        std::string line;
    };
    const std::string crate = readFile(std::string(QALDER_SOURCE_DIR) + "/demo/Models/crate.fbx");
    const std::string paddedCrate = crate + ";" + std::string(48 << 20, 'x') + "\n";
    const Case cases[] = {
        {"default bounds", crate, "", ": model.fbx: a model\n"},
        // The least address space the importer may be given: a small model fits beside what the
        // importer holds from its start, but not a file of 48 MiB (the crate behind a long
        // comment). (A time limit cannot show the same: an answer already waiting once the game
        // looks is taken.)
        {"an address space no import fits in", paddedCrate, "[Importer]\nAddressSpaceMiB = 64\nTimeLimitSeconds = 20\n",
         ": WARNING - Failed to initialize fbxImporter: model.fbx: "
         "the importer went past its address-space limit of 64 MiB\n"},
        {"the least address space", crate, "[Importer]\nAddressSpaceMiB = 64\n", ": model.fbx: a model\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("qalder-importer-game");
        writeGame(dir.path(),
                  "ResourcePool pool;\nvoid main(Control@ c) {\n"
                  "  echo(\"model.fbx\" + (pool.getModel(\"model.fbx\") is null ? \": none\" : \": a model\"));\n"
                  "  echo(\"still running\"); c.quit();\n}\n");
        dir.write("config.ini", "[General]\nMainScript=main.as\n" + c.importer);
        dir.write("model.fbx", c.model);
        QalderProcess game(dir.path());
        EXPECT_EQ(game.waitForExit(), 0) << game.log();
        EXPECT_TRUE(holdsInOrder(game.log(), {c.line, ": still running\n"})) << game.log();
    }
}

// An importer that never answers, with a wait of a day allowed: SIGTERM gives the load up with a
// reason, the script goes on to its end and the game ends cleanly, its importer ended; a game
// killed while it waits leaves no importer behind either.
TEST(ModelImporterGame, AGameStoppedOrKilledWhileALoadWaitsLeavesNoImporter)
{
    struct Case
    {
        const char* name;
        int signal;
        int exitCode;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"stopped",
         SIGTERM,
         0,
         {": WARNING - Failed to initialize fbxImporter: spin.fbx: the game is ending\n", ": spin.fbx: none\n"}},
        {"killed", SIGKILL, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("qalder-importer-stop");
        writeGame(dir.path(), loadingModels({"spin.fbx"}));
        dir.write("config.ini", "[General]\nMainScript=main.as\n[Importer]\nTimeLimitSeconds = 86400\n");
        // The fake importer's word for never answering.
        dir.write("spin.fbx", "spin");
        QalderProcess game(dir.path(), {}, qalderWithImporter(dir.path(), QALDER_FAKE_IMPORTER_EXE));
        const pid_t importer = game.waitForChild("QalderImporter");
        ASSERT_GT(importer, 0) << game.log();
        game.signal(c.signal);
        EXPECT_EQ(game.waitForExit(), c.exitCode) << game.log();
        EXPECT_TRUE(waitForProcessEnd(importer));
        EXPECT_TRUE(holdsInOrder(game.log(), c.lines)) << game.log();
    }
}

// Answers the game cannot use are refused with a line naming the file, and the script goes on:
// meshes past the model's share (one mesh named from 20,000 nodes, or 100,000 times from one
// node) and a tree one level past the depth bound. A chain exactly at the bound, each node under
// a pivot helper, loads on the game's own stack.
TEST(ModelImporterGame, AnswersPastTheModelsShareOrDepthAreRefusedAndTheScriptGoesOn)
{
    enum class Outcome
    {
        PastShare,
        TooDeep,
        Loads,
    };
    const struct
    {
        const char* name;
        std::string answer;
        Outcome outcome;
    } cases[] = {
        {"nodes.fbx", importerAnswer(4000, instancingNodes(20000)), Outcome::PastShare},
        {"references.fbx", importerAnswer(4000, instancingNodes(1, 100000)), Outcome::PastShare},
        {"deeper.fbx", importerAnswer(1, chainNodes(qalder::fbx::MAX_NODE_DEPTH + 1, true)), Outcome::TooDeep},
        {"deep.fbx", importerAnswer(1, chainNodes(qalder::fbx::MAX_NODE_DEPTH, true)), Outcome::Loads},
    };
    TempDir dir("qalder-importer-answers");
    std::vector<std::string> names, lines;
    for (const auto& c : cases) {
        const std::string file = FAKE_ANSWER + c.answer;
        dir.write(c.name, file);
        names.push_back(c.name);
        const uint64_t share = qalder::fbx::ImportLimits().modelBytes;
        const std::string name(c.name);
        if (c.outcome == Outcome::PastShare)
            lines.push_back(": WARNING - Failed to read model: " + name +
                            ": The model would take more memory than its share of " + std::to_string(share >> 20) +
                            " MiB\n");
        if (c.outcome == Outcome::TooDeep)
            lines.push_back(": WARNING - Failed to initialize fbxImporter: " + name +
                            ": the importer's output is malformed (node tree too deep)\n");
        lines.push_back(": " + name + (c.outcome == Outcome::Loads ? ": a model\n" : ": none\n"));
    }
    writeGame(dir.path(), loadingModels(names));
    QalderProcess game(dir.path(), {}, qalderWithImporter(dir.path(), QALDER_FAKE_IMPORTER_EXE));
    EXPECT_EQ(game.waitForExit(), 0) << game.log();
    EXPECT_TRUE(holdsInOrder(game.log(), lines)) << game.log();
}

// The frames a take is baked into count against the model's share before they are made: a
// skeleton's half-hour take of two keys a joint, in a small file, is refused at a share of 8 MiB
// with the line that names the file, and the script goes on; a take of ten seconds with a key on
// every frame loads within the same share.
TEST(ModelImporterGame, ATakePastTheModelsShareIsRefusedBeforeItsFramesAreMade)
{
    TempDir dir("qalder-importer-takes");
    writeGame(dir.path(), loadingModels({"long.fbx", "short.fbx"}));
    dir.write("config.ini", "[General]\nMainScript=main.as\n[Importer]\nModelMemoryMiB = 8\n");
    dir.write("long.fbx", skeletonTakeFbx(100, 1800, 2));
    dir.write("short.fbx", skeletonTakeFbx(100, 10, 301));
    QalderProcess game(dir.path());
    EXPECT_EQ(game.waitForExit(), 0) << game.log();
    EXPECT_TRUE(
        holdsInOrder(game.log(), {": WARNING - Failed to read model: long.fbx: The model would take more memory "
                                  "than its share of 8 MiB\n",
                                  ": long.fbx: none\n", ": short.fbx: a model\n"}))
        << game.log();
}
