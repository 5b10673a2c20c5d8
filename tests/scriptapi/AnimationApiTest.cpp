#include "scene/Scene.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsWorlds.h"
#include "tests/support/ScriptFixture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::SnippetCase;

namespace {

/// A script scene whose object plays object animations; the test steps the scene as the
/// Control would and reads the script's event log.
class AnimationApiTest : public test::ScriptFixture
{
protected:
    /// Builds the script, runs its setup() and holds its global scene.
    void start(const std::string& body)
    {
        const std::string code = std::string(Prelude) + body;
        ASSERT_GE(build(code.c_str()), 0);
        ASSERT_EQ(call("String@ setup()"), "") << exceptionText();
        int index = module_->GetGlobalVarIndexByName("scene");
        ASSERT_GE(index, 0);
        scene = SharedPtr<Scene>(static_cast<Scene*>(module_->GetAddressOfGlobalVar(index)));
    }
    /// Steps the scene by ms milliseconds, n times.
    void step(int n, float ms = 100.0f)
    {
        for (int i = 0; i < n; ++i)
            scene->step(ms);
    }
    std::string log() { return call("String@ result()"); }

    SharedPtr<Scene> scene;

    static constexpr const char* Prelude =
        "Scene scene(Partition());\n"
        "Object@ obj = Object();\n"
        "Animator@ a = Animator();\n"
        "ObjectAnimation move(\"move\", 10);\n"
        "ObjectAnimation turn(\"turn\", 10);\n"
        "String text;\n"
        "String@ result() { return text; }\n"
        "String label(Entity@ e, Animation@ anim) {\n"
        "  if (e !is obj) return \"?\";\n"
        "  return anim is move ? \"move\" : anim is turn ? \"turn\" : \"?\";\n"
        "}\n"
        "void onFrame(Entity@ e, Animation@ anim, qUInt frame) { text += label(e, anim) + String(frame) + \" \"; }\n"
        "void onEnd(Entity@ e, Animation@ anim) { text += label(e, anim) + \"End \"; }\n"
        "void prepare() {\n"
        "  move.addFrames(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0));\n"
        "  move.build(IM_LINEAR);\n"
        "  turn.addFrames(Quaternion(), Quaternion(Vector3(0, 0, 1), 1.0));\n"
        "  turn.build(IM_LINEAR);\n"
        "  obj.set_animator(a);\n"
        "  a.frameEnded += FrameEndedCallback(onFrame);\n"
        "  a.animationEnded += AnimEndedCallback(onEnd);\n"
        "  scene.add(obj);\n"
        "}\n";
};

TEST_F(AnimationApiTest, FramesReachTheHandlersAndStopEndsOnce)
{
    start("String@ setup() { prepare(); a.play(move, false); return \"\"; }\n"
          "String@ replay() { a.play(move, false); return \"\"; }\n"
          "String@ stop() { a.stop(move); a.stop(move); return \"\"; }\n");
    // Without looping the pass plays to its last key and ends by itself, once.
    step(4);
    EXPECT_EQ(log(), "move1 move2 moveEnd ");
    EXPECT_EQ(call("String@ replay()"), "");
    step(1);
    EXPECT_EQ(call("String@ stop()"), "");
    step(2);
    EXPECT_EQ(log(), "move1 move2 moveEnd move1 moveEnd ");
}

TEST_F(AnimationApiTest, PausedAnimationsSitOutAndStopAllEndsEveryOne)
{
    start("String@ setup() { prepare(); a.play(move); a.play(turn); return \"\"; }\n"
          "String@ pause() { a.pause(move); text += \"| \"; return \"\"; }\n"
          "String@ resume() { a.resume(move); text += \"| \"; return \"\"; }\n"
          "String@ stopAll() { a.stopAll(); text += \"| \"; return \"\"; }\n");
    step(1);
    call("String@ pause()");
    step(1);
    call("String@ resume()");
    step(1);
    call("String@ stopAll()");
    step(1);
    EXPECT_EQ(log(), "turn0 move1 | turn0 | move0 turn0 moveEnd turnEnd | ");
}

TEST_F(AnimationApiTest, AHandlerMayDropTheObjectAndTheAnimator)
{
    // Steps by the scene, and a stop or a stop of all called by the script whose end handler
    // lets go of the last handles of the object and the animator: the script's call does not
    // hold the animator, and a stop of all has another animation left to stop.
    start("Animator@ b; Object@ other;\n"
          "void dropAll(Entity@ e, Animation@ anim) { @other = null; @b = null; text += \"gone \"; }\n"
          "void arm() {\n"
          "  text = \"\"; @other = Object(); @b = Animator(); other.set_animator(b);\n"
          "  b.animationEnded += AnimEndedCallback(dropAll); b.play(move); b.play(turn);\n"
          "}\n"
          "String@ stopInHandler() { arm(); b.stop(turn); return text; }\n"
          "String@ stopAllInHandler() { arm(); b.stopAll(); return text; }\n"
          "void drop(Entity@ e, Animation@ anim, qUInt frame) {\n"
          "  scene.remove(obj); @obj = null; a.stopAll(); @a = null; text += \"dropped \";\n"
          "}\n"
          "String@ setup() { prepare(); a.frameEnded += FrameEndedCallback(drop); a.play(move); return \"\"; }\n");
    step(3);
    // Handlers run last-added first; the end comes while the object is already dropped.
    EXPECT_EQ(log(), "?End dropped ?1 ");
    EXPECT_EQ(call("String@ stopInHandler()"), "gone ") << exceptionText();
    // The object went with the first end: the other animation stops without an event.
    EXPECT_EQ(call("String@ stopAllInHandler()"), "gone ") << exceptionText();
}

TEST_F(AnimationApiTest, AnimationThatDoesNotLoopRestsOnItsLastKeyInAPhysicsScene)
{
    // Frames of 10 ms against physics steps of a sixtieth of a second: the frames after the
    // last step are shown part of the way into a step that never comes.
    test::PhysicsWorlds worlds;
    start("String@ where() { return String(obj.position.x); }\n"
          "String@ setup() { World@ w = scene.world; prepare(); a.play(move, false); return \"\"; }\n");
    ASSERT_NE(scene->findWorld(), nullptr);
    step(40, 10.0f);
    EXPECT_TRUE(log().ends_with(" move1 move2 moveEnd ")) << log();
    EXPECT_EQ(call("String@ where()"), "2");
}

// The scene takes an object's animator when it adds the object: one set later never played,
// and nothing said why.
TEST_F(AnimationApiTest, AnAnimatorSetOnAnObjectInASceneWarnsAndPlaysOnceTheObjectIsAddedAgain)
{
    const std::string warning = "WARNING - Object: An animator set on an object already in a scene does not play: "
                                "set it before scene.add, or remove the object from the scene and add it again\n";
    struct Case
    {
        const char* name;
        const char* order;
        bool warns;
        const char* frames;
    };
    const Case cases[] = {
        {"set before scene.add", "obj.set_animator(a); scene.add(obj);", false, "move1 move2 moveEnd "},
        {"set after scene.add", "scene.add(obj); obj.set_animator(a);", true, ""},
        {"set after, then removed and added again",
         "scene.add(obj); obj.set_animator(a); scene.remove(obj); scene.add(obj);", true, "move1 move2 moveEnd "},
        {"set on an object that left its scene", "scene.add(obj); scene.remove(obj); obj.set_animator(a);", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        start(std::string("String@ setup() {\n"
                          "  move.addFrames(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0));\n"
                          "  move.build(IM_LINEAR);\n"
                          "  a.frameEnded += FrameEndedCallback(onFrame);\n"
                          "  a.animationEnded += AnimEndedCallback(onEnd);\n  ") +
              c.order + "\n  a.play(move, false);\n  return \"\";\n}\n");
        step(4);
        const std::string& text = capture.text();
        EXPECT_EQ(text.find(warning) != std::string::npos, c.warns) << text;
        EXPECT_EQ(log(), c.frames);
    }
}

const SnippetCase InterpolatorCases[] = {
    {"linear float, each call its own",
     "Interpolator<float> f; float x = f.interpolate(0.25, 0, 4); float y = f.interpolate(0.5, 0, 4); "
     "return String(x) + \" \" + String(y);",
     "1 2"},
    {"quadratic double", "Interpolator<double> d; double x = d.interpolateQuadratic(0.5, 0, 4, 8); return String(x);",
     "4"},
    {"cubic float", "Interpolator<float> f; return String(f.interpolateCubic(0.5, 0, 8, 16, 24));", "12"},
    {"linear Vector3",
     "Interpolator<Vector3> v; Vector3 r = v.interpolate(0.25, Vector3(0, 4, 8), Vector3(4, 8, 0)); "
     "return String(r.x) + \" \" + String(r.y) + \" \" + String(r.z);",
     "1 5 6"},
    {"linear Quaternion reaches the end",
     "Interpolator<Quaternion> q; Quaternion r = q.interpolate(1.0, Quaternion(), Quaternion(Vector3(0, 0, 1), 1.0)); "
     "Quaternion e(Vector3(0, 0, 1), 1.0); return String(abs(r.z - e.z) < 1e-5 && abs(r.w - e.w) < 1e-5);",
     "true"},
};

TEST_F(AnimationApiTest, InterpolatorsReturnTheHandComputedValues)
{
    expectResults(InterpolatorCases);
}

TEST_F(AnimationApiTest, InterpolatorsOfOtherTypesAreRefused)
{
    // Script classes that share a name with ours are other types, however they are reached.
    const char* const scripts[] = {
        "void f() { Interpolator<int> i; }",
        "void f() { Interpolator<Vector2> i; }",
        "namespace evil { class Quaternion { float x, y, z, w; } }\n"
        "void f() { Interpolator<evil::Quaternion> i; }",
        "namespace evil { class Vector3 { float x, y, z; } }\n"
        "void f() { Interpolator<evil::Vector3> i; }",
        "namespace evil { class Vector3 { float x, y, z; } void f() { Interpolator<Vector3> i; } }",
    };
    for (const char* code : scripts)
        EXPECT_LT(build(code), 0) << code;
}

} // namespace
