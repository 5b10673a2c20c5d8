#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

namespace fs = std::filesystem;

/// A game that builds scenes at sizes or in ways a careful game would not, and what Qalder
/// must do with it: end by itself with this exit status and these log lines in order.
struct Case
{
    const char* name;
    std::string mainScript;
    int exitStatus;
    std::vector<std::string> log;
};

// Every entity sits one unit along x from its owner, so entity i of a chain whose root is at
// (7, -3, 2) belongs at (7 + i, -3, 2), exactly in float.
const char* const chainScript = R"(
Entity@[]@ chain(uint depth)
{
    Entity@[] entities;
    for (uint i = 0; i <= depth; ++i) {
        Entity@ e = Entity();
        e.setPosition(1, 0, 0);
        entities.add(e);
    }
    return @entities;
}

uint misplaced(Entity@[]@ entities)
{
    entities[0].setPosition(7, -3, 2);
    uint wrong = 0;
    for (uint i = 0; i < entities.length; ++i) {
        Vector3 p = entities[i].position;
        if (p.x != 7.0f + float(i) || p.y != -3 || p.z != 2)
            ++wrong;
    }
    return wrong;
}

void main(Control@ c)
{
    Entity@[]@ headFirst = chain(100000);
    for (uint i = 0; i + 1 < headFirst.length; ++i)
        headFirst[i].link.add(headFirst[i + 1], LM_CHILD);
    Entity@[]@ tailFirst = chain(3000);
    for (uint i = tailFirst.length - 1; i-- > 0;)
        tailFirst[i].link.add(tailFirst[i + 1], LM_CHILD);
    echo("misplaced in the chain built head first: " + String(misplaced(headFirst)));
    echo("misplaced in the chain built tail first: " + String(misplaced(tailFirst)));
    c.quit();
}
)";

// 200 cubes three apart split the octree: most of them sit in nodes below the root. The
// script keeps the tree, so the cubes stay in its nodes after the scene has gone.
const char* const deadSceneScript = R"(
void main(Control@ c)
{
    ObjectFactory factory;
    OctreePartition@ tree = OctreePartition();
    Scene@ scene = Scene(tree);
    Object@[] cubes;
    for (int i = 0; i < 200; ++i) {
        Object@ cube = factory.createCube();
        cube.setPosition(float(i % 10) * 3, float((i / 10) % 10) * 3, float(i / 100) * 3);
        scene.add(cube);
        cubes.add(cube);
    }
    @scene = null;
    uint named = 0;
    for (uint i = 0; i < cubes.length; ++i) {
        if (!(cubes[i].scene is null))
            ++named;
    }
    echo("cubes naming a dead scene: " + String(named));
    c.quit();
}
)";

// Particles that age out at once go back to the pool as they are launched, for ever unless
// the call stops by itself.
const char* const endlessEmitScript = R"(
void main(Control@ c)
{
    Scene scene(Partition());
    Emitter e;
    scene.add(e);
    e.addObjects(Object(), 5, -5);
    e.emit(4294967295, true);
    echo("the emission ended");
    c.quit();
}
)";

// Script-scale work that used to take minutes: each add searched what was already there.
const char* const scaleScript = R"(
void main(Control@ c)
{
    Scene scene(OctreePartition());
    Object@[] objects;
    for (uint i = 0; i < 100000; ++i) {
        Object@ o = Object();
        scene.add(o);
        objects.add(o);
    }
    for (uint i = 0; i < objects.length; i += 2)
        scene.remove(objects[i]);
    Entity owner;
    Entity@[] children;
    for (uint i = 0; i < 100000; ++i) {
        Entity@ child = Entity();
        owner.link.add(child, LM_RELATIVE);
        children.add(child);
    }
    for (uint i = 0; i < children.length; i += 2)
        owner.link.remove(children[i]);
    echo("link children: " + String(owner.link.count()));
    c.quit();
}
)";

std::vector<Case> cases()
{
    return {
        {"deep link chains follow their root",
         chainScript,
         0,
         {": misplaced in the chain built head first: 0\n", ": misplaced in the chain built tail first: 0\n"}},
        {"an emission of 2^32 - 1 recycled particles ends", endlessEmitScript, 0, {": the emission ended\n"}},
        {"100,000 objects in an octree scene and 100,000 children on a link",
         scaleScript,
         0,
         {": link children: 50000\n"}},
        {"objects of a dead octree scene name no scene", deadSceneScript, 0, {": cubes naming a dead scene: 0\n"}},
    };
}

} // namespace

TEST(SceneGame, EndsByItselfWithItsExitStatusAndLogLines)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir folder("qalder-scene-game");
        writeGame(folder.path(), c.mainScript);
        QalderProcess process(folder.path());
        EXPECT_EQ(process.waitForExit(std::chrono::seconds(60)), c.exitStatus) << process.log();
        EXPECT_TRUE(holdsInOrder(process.log(), c.log)) << process.log();
    }
}
