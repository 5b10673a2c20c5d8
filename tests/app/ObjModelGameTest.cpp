/*
 * Runs a game that loads three OBJ files, a tetrahedron, an empty file and a Collada document
 * saved under an .obj name, then reads its log. The pyramid is loaded twice, first through an
 * ObjectFactory and then from the ResourcePool. Each load reports its surface count through
 * report(), so the test can check that every load gives a non-null model with zero surfaces. It
 * also checks that each file's warning appears once, even though the pyramid is asked for twice.
 */
#include "tests/support/ColladaScenes.h"
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using qalder::test::occurrences;
using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

// Each file loaded as a game does, the pyramid twice: through a factory, then from the pool.
const char* const objScript = R"(
ResourcePool pool;
void report(const String &in name, Model@ model)
{
    echo(name + (model is null ? ": none" : ": " + String(model.getSurfaceCount()) + " surfaces"));
}
void main(Control@ c)
{
    ObjectFactory factory(pool);
    Object@ pyramid = factory.load("Models/pyramid.obj");
    report("factory Models/pyramid.obj", pyramid is null ? null : pyramid.model);
    report("pool Models/pyramid.obj", pool.getModel("Models/pyramid.obj"));
    report("pool Models/empty.obj", pool.getModel("Models/empty.obj"));
    report("pool Models/scene.obj", pool.getModel("Models/scene.obj"));
    c.quit();
}
)";

} // namespace

// An OBJ file, whatever it holds, gives a model without surfaces, and the game is told so once
// per file, by name.
TEST(ObjModelGame, AnObjFileGivesAnEmptyModelAndSaysSoOnce)
{
    TempDir folder("qalder-obj-model");
    // Four vertices and four triangles make a whole tetrahedron, so the count of 0 holds even for
    // content an OBJ reader could use.
    folder.write("Models/pyramid.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n");
    folder.write("Models/empty.obj", "");
    // Collada content under an .obj name is still expected to draw the OBJ warning and give 0
    // surfaces.
    folder.write("Models/scene.obj", qalder::test::redGreenCollada("", ""));
    writeGame(folder.path(), objScript);

    QalderProcess game(folder.path());
    EXPECT_EQ(game.waitForExit(), 0) << game.log();
    const std::string log = game.log();
    for (const char* file : {"Models/pyramid.obj", "Models/empty.obj", "Models/scene.obj"}) {
        SCOPED_TRACE(file);
        // Exactly one warning per file: for the pyramid, a count of 2 would mean the pool load
        // warned again after the factory load.
        EXPECT_EQ(occurrences(log, std::string("WARNING - OBJ content is not read: ") + file +
                                       " gives a model without surfaces\n"),
                  1u)
            << log;
    }
    // Each report line once shows that each of the four loads returned a model rather than null,
    // which would print ": none".
    for (const char* line : {"factory Models/pyramid.obj: 0 surfaces", "pool Models/pyramid.obj: 0 surfaces",
                             "pool Models/empty.obj: 0 surfaces", "pool Models/scene.obj: 0 surfaces"})
        EXPECT_EQ(occurrences(log, line), 1u) << line << "\n" << log;
}
