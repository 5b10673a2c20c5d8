#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::readFile;
using qalder::test::TempDir;
using qalder::test::writeGame;

// A game's models are imported by the importer beside Qalder, within the bounds config.ini sets:
// the demo's crate loads by default, and a load that outlasts the time limit is refused with the
// reason while the game goes on to quit cleanly.
TEST(ModelImporterGame, ModelsLoadThroughTheImporterWithinTheConfiguredBounds)
{
    struct Case
    {
        const char* name;
        std::string importer;
        std::string line;
    };
    const Case cases[] = {
        {"default bounds", "", ": crate.fbx: a model\n"},
        {"a time limit no import meets", "[Importer]\nTimeLimitSeconds = 0.001\nAddressSpaceMiB = 512\n",
         ": WARNING - Failed to initialize fbxImporter: the importer took longer than 0.001 s\n"},
    };
    const std::string crate = readFile(std::string(QALDER_SOURCE_DIR) + "/demo/Models/crate.fbx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("qalder-importer-game");
        writeGame(dir.path(),
                  "ResourcePool pool;\nvoid main(Control@ c) {\n"
                  "  echo(\"crate.fbx\" + (pool.getModel(\"crate.fbx\") is null ? \": none\" : \": a model\"));\n"
                  "  echo(\"still running\"); c.quit();\n}\n");
        dir.write("config.ini", "[General]\nMainScript=main.as\n" + c.importer);
        dir.write("crate.fbx", crate);
        QalderProcess game(dir.path());
        EXPECT_EQ(game.waitForExit(), 0) << game.log();
        EXPECT_TRUE(holdsInOrder(game.log(), {c.line, ": still running\n"})) << game.log();
    }
}
