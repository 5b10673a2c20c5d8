/*
 * Checks the physics bindings in scripts running on real Bullet worlds: proxy casts and settings,
 * exceptions from null handles, scenes with no world maker, contact reports and ray picking. Two
 * tests build a script whose setup() returns its Scene, pull that handle out through an Argument
 * and step the scene from C++. They then call the script's report() to read its globals back as
 * text. Other tests pass SnippetCase tables to expectResults, optionally with a script prelude
 * such as PickScript.
 */
#include "core/Argument.h"
#include "core/SharedPtr.h"
#include "physics/World.h"
#include "scene/Scene.h"
#include "scene/SceneWorld.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsWorlds.h"
#include "tests/support/ScriptFixture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::SnippetCase;

namespace {

/// Scripts with real Bullet worlds: scenes make theirs with the physics maker.
class PhysicsApiTest : public test::ScriptFixture
{
protected:
    test::PhysicsWorlds worlds;
};

TEST_F(PhysicsApiTest, ProxiesCastAndKeepTheirSettings)
{
    // 'is' compares handle identity. A CharacterProxy stored as a Proxy@ casts back to the same
    // object, while a plain proxy casts to null for both subclasses. The platform row reads its
    // type as the int 3. In the last row, assigning a type to a character proxy must surface as a
    // script exception.
    const SnippetCase cases[] = {
        {"character held as proxy",
         "Scene s(Partition()); CharacterProxy@ c = s.world.createCharacterProxy(); Proxy@ p = c; "
         "return String(cast<CharacterProxy>(p) is c);",
         "true"},
        {"plain proxy is no character",
         "Scene s(Partition()); Proxy@ p = s.world.createProxy(); "
         "return String(cast<CharacterProxy>(p) is null) + \" \" + String(cast<PlatformProxy>(p) is null);",
         "true true"},
        {"platform",
         "Scene s(Partition()); Proxy@ p = s.world.createPlatformProxy(); "
         "return String(cast<PlatformProxy>(p) !is null) + \" \" + String(int(p.type));",
         "true 3"},
        {"entity holds its proxy",
         "Scene s(Partition()); Object o; String before = String(o.proxy is null); "
         "Proxy@ p = s.world.createProxy(PT_DYNAMIC); @o.proxy = p; return before + \" \" + String(o.proxy is p);",
         "true true"},
        {"settings",
         "Scene s(Partition()); Proxy@ p = s.world.createProxy(PT_DYNAMIC); p.mass = 2; p.friction = 0.25f; "
         "p.collisionGroupBitmask = 6; p.damping.setScale(0.5f, 0.75f); "
         "return String(p.mass) + \" \" + String(p.friction) + \" \" + String(p.collisionGroupBitmask) "
         "+ \" \" + String(p.damping.getAngScale());",
         "2 0.25 6 0.75"},
        {"relative force",
         "Scene s(Partition()); Proxy@ p = s.world.createProxy(PT_DYNAMIC); "
         "p.setRelForce(Vector3(1, 0, 0), Vector3(0, 2, 0)); Vector3 at; "
         "Vector3 f = p.getRelForce(at); return f.toString() + \" \" + at.toString();",
         "{ X: 1 Y: 0 Z: 0} { X: 0 Y: 2 Z: 0}"},
        {"convex hull",
         "Scene s(Partition()); Proxy@ p = s.world.createProxy(); ConvexHullGeom@ h = p.addConvexHull(); "
         "h.addVertex(Vector3(1, 0, 0)); h.addVertex(Vector3(0, 1, 0)); "
         "return String(h.getNumberOfVertices()) + \" \" + h.getVertex(1).toString();",
         "2 { X: 0 Y: 1 Z: 0}"},
        {"world gravity",
         "Scene s(Partition()); s.world.gravity = Vector3(0, 0, -9.5f); return s.world.gravity.toString();",
         "{ X: 0 Y: 0 Z: -9.5}"},
        {"character cannot change type",
         "Scene s(Partition()); s.world.createCharacterProxy().type = PT_STATIC; return null;",
         "!Caught an exception from the application: Unsupported: Character proxy cannot change type."},
    };
    // The capture spans every case because the failing type change must also leave its message in
    // the log, checked after the table.
    LogCapture log;
    expectResults(cases);
    EXPECT_NE(log.text().find("Unsupported: Character proxy cannot change type."), std::string::npos);
}

TEST_F(PhysicsApiTest, NullHandlesRaiseScriptExceptions)
{
    // Each row passes an unset Model@ or Surface@ handle. The shape builders must raise a script
    // exception whose text names both the shape and the kind of source.
    const SnippetCase cases[] = {
        {"hull from a null model",
         "Scene s(Partition()); Model@ m; s.world.createProxy().addConvexHull(m); return null;",
         "!Cannot build a convex hull from a null model"},
        {"hull from a null surface",
         "Scene s(Partition()); Surface@ m; s.world.createProxy().addConvexHull(m); return null;",
         "!Cannot build a convex hull from a null surface"},
        {"mesh from a null model",
         "Scene s(Partition()); Model@ m; s.world.createProxy().addTriangleMesh(m); return null;",
         "!Cannot build a triangle mesh from a null model"},
        {"mesh from a null surface",
         "Scene s(Partition()); Surface@ m; s.world.createProxy().addTriangleMesh(m); return null;",
         "!Cannot build a triangle mesh from a null surface"},
    };
    expectResults(cases);
}

TEST_F(PhysicsApiTest, ScenesWithoutAMakerHaveNoWorld)
{
    // With the maker cleared, a new Scene's world handle is null instead of a World.
    setSceneWorldMaker(nullptr);
    EXPECT_EQ(result("String@ result() { Scene s(Partition()); return String(s.world is null); }"), "true");
}

// A box dropped on a floor comes to rest on it, and its handler counts the hits.
const char* const DropScript = "Scene scene(Partition());\n"
                               "Object@ box;\n"
                               "int hits = 0;\n"
                               "void hit(Entity@ a, Entity@ b, CollisionInfo@ info) { hits++; }\n"
                               "Scene@ setup() {\n"
                               "  World@ world = scene.world;\n"
                               "  world.gravity = Vector3(0, 0, -9.81f);\n"
                               "  Object floor;\n"
                               "  Proxy@ ground = world.createProxy();\n"
                               "  ground.addBox(40, 40, 1);\n"
                               "  @floor.proxy = ground;\n"
                               "  floor.setPosition(0, 0, -0.5f);\n"
                               "  scene.add(floor);\n"
                               "  @box = Object();\n"
                               "  Proxy@ body = world.createProxy(PT_DYNAMIC);\n"
                               "  body.addBox(1, 1, 1);\n"
                               "  body.collided += hit;\n"
                               "  @box.proxy = body;\n"
                               "  box.setPosition(0, 0, 3);\n"
                               "  scene.add(box);\n"
                               "  return scene;\n"
                               "}\n"
                               "String@ report() { return String(box.position.z) + \" \" + String(hits); }\n";

TEST_F(PhysicsApiTest, ABoxDroppedOnAFloorRestsOnIt)
{
    // A negative return means DropScript failed to compile; setup() is then looked up in the
    // module_ this build filled.
    ASSERT_GE(build(DropScript), 0);
    // Starts as a null reference; executeScriptFunction stores setup()'s returned Scene handle in
    // it, and exceptionText() explains a failed call.
    Argument value(static_cast<qRefBase*>(nullptr));
    ASSERT_TRUE(host->executeScriptFunction(module_->GetFunctionByDecl("Scene@ setup()"), nullptr, nullptr, 0, &value))
        << exceptionText();
    // dynamic_cast gives null if the returned object is not a Scene, which the next ASSERT stops
    // on.
    auto* scene = dynamic_cast<Scene*>(value.reference.get());
    ASSERT_NE(scene, nullptr);
    // The floor is a 40x40x1 box centred at z=-0.5, so its top is z=0. The unit box starts with
    // its centre at z=3 and gets 180 steps of 1000/60 each to fall and settle.
    for (int i = 0; i < 180; ++i)
        scene->step(1000.0f / 60.0f);

    const std::string report = call("String@ report()");
    float height = 0.0f;
    int hits = 0;
    // sscanf returns the number of fields it parsed, so 2 means both the height and the hit count
    // were read.
    ASSERT_EQ(std::sscanf(report.c_str(), "%f %d", &height, &hits), 2) << report;
    // A resting unit box has its centre half its height above the floor top: 0 + 0.5, within 0.02.
    EXPECT_NEAR(height, 0.5f, 0.02f) << report;
    EXPECT_GT(hits, 0) << report;
}

// A column of two boxes over a floor, and a ray cast down through it.
const char* const PickScript =
    "Scene scene(Partition());\n"
    "Object@ ground;\n"
    "Object@ low;\n"
    "Object@ high;\n"
    "Object@ hit;\n"
    "Vector3 at;\n"
    "int calls = 0;\n"
    "void picked(Object@ o, Vector3 position, Vector3 normal) {\n"
    "  calls++; @hit = o; at = position;\n"
    "}\n"
    "Object@ box(float z, float size) {\n"
    "  Object o; Proxy@ p = scene.world.createProxy();\n"
    "  p.addBox(size, size, 1); @o.proxy = p; o.setPosition(0, 0, z); scene.add(o);\n"
    "  return o;\n"
    "}\n"
    "String@ pick(Vector3 from, Vector3 to) {\n"
    "  if (ground is null) { @ground = box(-0.5f, 40); @low = box(2, 1); @high = box(5, 1); }\n"
    "  calls = 0; @hit = null;\n"
    "  bool found = scene.world.pickClosestObject(from, to, picked);\n"
    "  String name = hit is high ? \"high\" : hit is low ? \"low\" : hit is ground ? "
    "\"ground\" : \"none\";\n"
    "  return String(found) + \" \" + String(calls) + \" \" + name + \" \" + String(at.z);\n"
    "}\n";

TEST_F(PhysicsApiTest, PickClosestObjectReportsTheNearestHitOnce)
{
    // box(z, size) makes a size x size x 1 box centred at z. So ground spans z -1..0, low 1.5..2.5
    // and high 4.5..5.5, and the two upper boxes are 1 wide. Down from z=10 the first surface is
    // high's top at 5.5; up from z=1 it is low's underside at 1.5. At x=3 the ray misses both and
    // stops on the ground's top at 0. pick builds the boxes only on its first call, so the bitmask
    // row calls it once with an empty ray before changing high. With high colliding with nothing,
    // the down ray stops on low's top at 2.5.
    const SnippetCase cases[] = {
        {"down the column", "return pick(Vector3(0, 0, 10), Vector3(0, 0, -10));", "true 1 high 5.5"},
        {"up the column", "return pick(Vector3(0, 0, 1), Vector3(0, 0, 10));", "true 1 low 1.5"},
        {"beside the column", "return pick(Vector3(3, 0, 10), Vector3(3, 0, -10));", "true 1 ground 0"},
        {"past a body that collides with nothing",
         "pick(Vector3(), Vector3()); high.proxy.collidesWithBitmask = 0; "
         "return pick(Vector3(0, 0, 10), Vector3(0, 0, -10));",
         "true 1 low 2.5"},
        {"into empty space", "return pick(Vector3(0, 0, 10), Vector3(0, 0, 20));", "false 1 none 0"},
        {"a null callback", "scene.world.pickClosestObject(Vector3(), Vector3(0, 0, 1), null); return null;",
         "!Cannot pick with a null callback"},
    };
    // The empty-space row still expects exactly one callback, with no object, and
    // pickClosestObject returning false.
    expectResults(cases, PickScript);

    // The callback may drop the last handle to the scene, and with it the world, mid-pick.
    const char* dropping = "Scene@ s;\n"
                           "void drop(Object@ o, Vector3 position, Vector3 normal) { @s = null; }\n"
                           "String@ result() {\n"
                           "  @s = Scene(Partition()); Object o; Proxy@ p = s.world.createProxy(); p.addBox(1, 1, 1);\n"
                           "  @o.proxy = p; s.add(o);\n"
                           "  bool found = s.world.pickClosestObject(Vector3(0, 0, 5), Vector3(0, 0, -5), drop);\n"
                           "  return String(found) + \" \" + String(s is null);\n"
                           "}\n";
    // The pick must still return true, and s must read null afterwards, even though drop released
    // the only handle while the pick was running.
    EXPECT_EQ(result(dropping), "true true");
}

// CollisionInfo as the box's own handler sees it: at the box's underside, pointing down at
// the floor, with the solver's impulse.
TEST_F(PhysicsApiTest, CollisionInfoReadsTheContact)
{
    // The box starts with its centre at z=1, so its underside is 0.5 above the floor top at z=0.
    // Only the first contact's position and normal are kept, while impulse tracks the largest
    // applied impulse over all contacts.
    const char* code = "Scene scene(Partition());\n"
                       "Vector3 pos; Vector3 normal; float impulse = 0; int hits = 0;\n"
                       "void hit(Entity@ a, Entity@ b, CollisionInfo@ info) {\n"
                       "  if (hits++ == 0) { pos = info.pos; normal = info.normal; }\n"
                       "  if (info.appliedImpulse > impulse) impulse = info.appliedImpulse;\n"
                       "}\n"
                       "Scene@ setup() {\n"
                       "  World@ world = scene.world; world.gravity = Vector3(0, 0, -9.81f);\n"
                       "  Object floor; Proxy@ ground = world.createProxy(); ground.addBox(40, 40, 1);\n"
                       "  @floor.proxy = ground; floor.setPosition(0, 0, -0.5f); scene.add(floor);\n"
                       "  Object box; Proxy@ body = world.createProxy(PT_DYNAMIC); body.addBox(1, 1, 1);\n"
                       "  body.collided += hit; @box.proxy = body; box.setPosition(0, 0, 1); scene.add(box);\n"
                       "  return scene;\n"
                       "}\n"
                       "String@ report() {\n"
                       "  return String(hits > 0) + \" \" + String(abs(pos.z) < 0.05f) + \" \" + "
                       "String(closeTo(normal.z, -1, 0.01f)) + \" \" + String(impulse > 0);\n"
                       "}\n";
    ASSERT_GE(build(code), 0);
    Argument value(static_cast<qRefBase*>(nullptr));
    ASSERT_TRUE(host->executeScriptFunction(module_->GetFunctionByDecl("Scene@ setup()"), nullptr, nullptr, 0, &value))
        << exceptionText();
    auto* scene = dynamic_cast<Scene*>(value.reference.get());
    ASSERT_NE(scene, nullptr);
    // 60 steps of 1000/60, a third of the drop test's steps, enough for the shorter fall to reach
    // the floor.
    for (int i = 0; i < 60; ++i)
        scene->step(1000.0f / 60.0f);
    // Four checks: at least one hit, the first contact within 0.05 of z=0, a normal within 0.01 of
    // -1 along z, and some positive impulse.
    EXPECT_EQ(call("String@ report()"), "true true true true");
}

} // namespace
