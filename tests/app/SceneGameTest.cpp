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
struct SceneCase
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

// Script-scale work that used to take minutes: each add searched what was already there, each
// child added to a link moved all the others, each timer's fire walked every timer. The game
// runs until every timer has looped twice.
const char* const scaleScript = R"(
Control@ game;
Timer@[] timers;
uint fired = 0;

void tick() { fired++; }

void onStepped(qFloat)
{
    if (game is null || fired < 2 * timers.length)
        return;
    echo("every looping timer fired twice");
    game.quit();
    @game = null;
    timers.resize(0);
}

void main(Control@ c)
{
    @game = c;
    Scene scene(OctreePartition());
    Object@[] objects;
    for (uint i = 0; i < 100000; ++i) {
        Object@ o = Object();
        scene.add(o);
        objects.add(o);
    }
    for (uint i = 0; i < objects.length; i += 2)
        scene.remove(objects[i]);
    Object owner;
    owner.setPosition(1, 2, 3);
    for (uint i = 0; i < objects.length; ++i)
        owner.link.add(objects[i], LM_CHILD);
    for (uint i = 0; i < objects.length; i += 2)
        owner.link.remove(objects[i]);
    echo("link children: " + String(owner.link.count()));
    for (uint i = 0; i < 20000; ++i) {
        Timer@ t = c.createTimer(16, true);
        t.elapsed += tick;
        t.start();
        timers.add(t);
    }
    c.stepped += onStepped;
}
)";

// A thousand boxes fall onto a floor, come to rest and fall asleep. The frames are timed while
// they fall and again once all sleep (a frame's dt is the time since the one before), and the
// two costs are logged side by side.
const char* const settlingScript = R"(
const uint BodyCount = 1000;
const float WindowMs = 400;
Control@ game;
Scene@ scene;
Object@ base;
Object@[] bodies;
uint frame = 0;
uint settledAt = 0;
float fallingMs = 0;
uint fallingFrames = 0;
float settledMs = 0;
uint settledFrames = 0;

uint awake()
{
    uint count = 0;
    for (uint i = 0; i < bodies.length; ++i) {
        if (bodies[i].proxy.enabled())
            ++count;
    }
    return count;
}

void finish(const String &in why)
{
    echo(why);
    game.quit();
    @game = null;
    bodies.resize(0);
    @base = null;
    @scene = null;
}

void onStepped(qFloat dt)
{
    if (game is null)
        return;
    frame++;
    if (frame < 2)
        return;
    if (fallingMs < WindowMs) {
        fallingMs += dt;
        fallingFrames++;
        return;
    }
    if (settledAt == 0) {
        if (frame % 16 == 0 && awake() == 0) {
            settledAt = frame;
            echo("all " + String(BodyCount) + " bodies asleep");
        } else if (frame > 200000) {
            finish("the bodies did not settle");
        }
        return;
    }
    if (frame < settledAt + 2)
        return;
    if (settledMs < WindowMs) {
        settledMs += dt;
        settledFrames++;
        return;
    }
    float falling = fallingMs / fallingFrames;
    float settled = settledMs / settledFrames;
    echo("ms per frame falling " + String(falling) + " over " + String(fallingFrames) + " frames, settled " +
         String(settled) + " over " + String(settledFrames) + " frames: " + String(100 * settled / falling) + "%");
    finish("measured");
}

void main(Control@ c)
{
    @game = c;
    @scene = Scene(OctreePartition());
    c.addScene(scene);
    World@ world = scene.world;
    world.gravity = Vector3(0, 0, -9.81f);
    @base = Object();
    Proxy@ ground = world.createProxy(PT_STATIC);
    ground.addBox(80, 80, 1);
    @base.proxy = ground;
    base.setPosition(0, 0, -0.5f);
    scene.add(base);
    // Side by side, two apart, dropped from 10: they fall for over a second, then land.
    for (uint i = 0; i < BodyCount; ++i) {
        Object@ box = Object();
        Proxy@ body = world.createProxy(PT_DYNAMIC);
        body.addBox(1, 1, 1);
        @box.proxy = body;
        box.setPosition(float(i % 32) * 2 - 31, float(i / 32) * 2 - 31, 10);
        scene.add(box);
        bodies.add(box);
    }
    c.stepped += onStepped;
}
)";

std::vector<SceneCase> sceneCases()
{
    return {
        {"deep link chains follow their root",
         chainScript,
         0,
         {": misplaced in the chain built head first: 0\n", ": misplaced in the chain built tail first: 0\n"}},
        {"an emission of 2^32 - 1 recycled particles ends", endlessEmitScript, 0, {": the emission ended\n"}},
        {"100,000 objects in an octree scene, 100,000 children on a link, 20,000 looping timers",
         scaleScript,
         0,
         {": link children: 50000\n", ": every looping timer fired twice\n"}},
        {"1,000 bodies fall, settle and sleep", settlingScript, 0, {": all 1000 bodies asleep\n", ": measured\n"}},
        {"objects of a dead octree scene name no scene", deadSceneScript, 0, {": cubes naming a dead scene: 0\n"}},
    };
}

} // namespace

TEST(SceneGame, EndsByItselfWithItsExitStatusAndLogLines)
{
    for (const SceneCase& c : sceneCases()) {
        SCOPED_TRACE(c.name);
        TempDir folder("qalder-scene-game");
        writeGame(folder.path(), c.mainScript);
        QalderProcess process(folder.path());
        EXPECT_EQ(process.waitForExit(), c.exitStatus) << process.log();
        EXPECT_TRUE(holdsInOrder(process.log(), c.log)) << process.log();
    }
}
