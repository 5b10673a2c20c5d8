/*
 * Runs whole games under a Control with physics, in which collision and step handlers release the
 * last script handles to their scene, box or proxy partway through a frame. Each of the 90 frames
 * must still succeed afterwards. game() assembles each script from two statement lists. The test
 * gives every case a new Control, runs main, steps the frames, checks the counters, then discards
 * the module.
 */
#include "physics/World.h"
#include "scene/Scene.h"
#include "scene/SceneWorld.h"
#include "tests/support/ControlScriptFixture.h"
#include "tests/support/PhysicsWorlds.h"

#include <gtest/gtest.h>

#include <string>

using namespace qalder;

namespace {

/// A game whose scene the Control steps each frame, with physics.
class PhysicsHandlerTest : public test::ControlScriptFixture
{
protected:
    test::PhysicsWorlds worlds;
};

// A box falls on a floor; the handlers run the case's statements once, on their first call.
std::string game(const char* onCollided, const char* onStepped)
{
    // hit is added to both the floor's and the box's proxies, so the first collision from either
    // runs onCollided once. stepped runs onStepped on its 31st call, when steps was 30. The box
    // starts with its centre at 0.6, its underside 0.1 above the floor top at z=0.
    return std::string("Scene@ scene;\n"
                       "Object@ box;\n"
                       "Proxy@ body;\n"
                       "int hits = 0;\n"
                       "int steps = 0;\n"
                       "void hit(Entity@ a, Entity@ b, CollisionInfo@ info) {\n"
                       "  if (hits++ == 0) { ") +
           onCollided +
           " }\n"
           "}\n"
           "void stepped(qFloat dt) {\n"
           "  if (steps++ == 30) { " +
           onStepped +
           " }\n"
           "}\n"
           "void main(Control@ control) {\n"
           "  @scene = Scene(Partition());\n"
           "  control.addScene(scene);\n"
           "  World@ world = scene.world;\n"
           "  world.gravity = Vector3(0, 0, -9.81f);\n"
           "  Object floor; Proxy@ ground = world.createProxy(); ground.addBox(40, 40, 1);\n"
           "  @floor.proxy = ground; floor.setPosition(0, 0, -0.5f); scene.add(floor);\n"
           "  ground.collided += hit;\n"
           "  @box = Object(); @body = world.createProxy(PT_DYNAMIC); body.addBox(1, 1, 1);\n"
           "  body.collided += hit; @box.proxy = body; box.setPosition(0, 0, 0.6f); scene.add(box);\n"
           "  scene.stepped += stepped;\n"
           "}\n";
}

// Run under ASan: a handler that lets go of the last handle to its scene, world or proxy
// must leave nothing behind that the frame still reaches.
TEST_F(PhysicsHandlerTest, HandlersMayDropTheirLastHandles)
{
    struct Case
    {
        const char* name;
        const char* onCollided;
        const char* onStepped;
    };
    const Case cases[] = {
        {"collided drops the scene", "@scene = null;", ""},
        {"collided removes its own object", "scene.remove(box); @box = null; @body = null;", ""},
        {"collided takes its proxy away", "@box.proxy = null; @body = null;", ""},
        {"collided clears everything", "scene.clear(); @scene = null; @box = null; @body = null;", ""},
        {"stepped drops the scene but keeps the proxy", "", "@scene = null; @box = null;"},
        {"stepped drops everything", "", "@scene = null; @box = null; @body = null;"},
        {"stepped clears the scene", "", "scene.clear(); @box = null; @body = null;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Control per case, so no scene or handler left from the previous case is stepped
        // with this one.
        control = SharedPtr<Control>(new Control());
        ASSERT_TRUE(runMain(game(c.onCollided, c.onStepped).c_str())) << exceptionText();
        for (int i = 0; i < 90; ++i)
            ASSERT_TRUE(frame(16));
        EXPECT_GT(global<int>("hits"), 0);
        // An empty onStepped string skips the check; only cases with step statements need stepped
        // to have passed its 31st call.
        if (*c.onStepped) {
            EXPECT_GT(global<int>("steps"), 30);
        }
        // Discards this case's module and clears the pointer before the next case builds its own
        // script.
        module_->Discard();
        module_ = nullptr;
    }
}

} // namespace
