#include "tests/support/LogMatch.h"
#include "tests/support/ModelGames.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using qalder::test::holdsInOrder;
using qalder::test::loadingModels;
using qalder::test::QalderProcess;
using qalder::test::qalderWithImporter;
using qalder::test::readFile;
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
