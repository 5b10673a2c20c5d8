#include "tests/support/AssimpModels.h"
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using qalder::test::ASSIMP_MODELS;
using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::readFile;
using qalder::test::TempDir;
using qalder::test::writeGame;

// A game's models are imported by the importer beside Qalder, within the bounds config.ini sets:
// the demo's crate loads by default, and a load past the address-space limit is refused with the
// reason while the game goes on to quit cleanly.
TEST(ModelImporterGame, ModelsLoadThroughTheImporterWithinTheConfiguredBounds)
{
    struct Case
    {
        const char* name;
        std::string model;
        std::string importer;
        std::string line;
    };
    const Case cases[] = {
        {"default bounds", std::string(QALDER_SOURCE_DIR) + "/demo/Models/crate.fbx", "", ": model.fbx: a model\n"},
        // Less than the importer's own libraries take: a model of any size runs out at once. (A
        // time limit cannot show the same: an answer already waiting once the game looks is
        // taken, and under the sanitizers the game's own check of the file can outlast the import.)
        {"an address space no import fits in", ASSIMP_MODELS + "FBX/spider.fbx",
         "[Importer]\nAddressSpaceMiB = 1\nTimeLimitSeconds = 20\n",
         ": WARNING - Failed to initialize fbxImporter: model.fbx: "
         "the importer went past its address-space limit of 1 MiB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("qalder-importer-game");
        writeGame(dir.path(),
                  "ResourcePool pool;\nvoid main(Control@ c) {\n"
                  "  echo(\"model.fbx\" + (pool.getModel(\"model.fbx\") is null ? \": none\" : \": a model\"));\n"
                  "  echo(\"still running\"); c.quit();\n}\n");
        dir.write("config.ini", "[General]\nMainScript=main.as\n" + c.importer);
        dir.write("model.fbx", readFile(c.model));
        QalderProcess game(dir.path());
        EXPECT_EQ(game.waitForExit(), 0) << game.log();
        EXPECT_TRUE(holdsInOrder(game.log(), {c.line, ": still running\n"})) << game.log();
    }
}
