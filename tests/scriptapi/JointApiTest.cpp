/*
 * Exercises the script bindings for physics joints. Each test compiles a script that builds a
 * scene with a world, makes boxes with dynamic or static proxies, joins them, and reads the joint
 * back through the fixture's result and call helpers. Several tests then step the scene from C++,
 * reaching it as the module's first global. These checks confirm that joints keep working, or do
 * nothing, when entities lose their bodies, change proxies or are cleared, and when the scene and
 * world are dropped before the joint. Expected text starting with '!' is a script exception.
 */
#include "physics/World.h"
#include "scene/Scene.h"
#include "scene/SceneWorld.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsWorlds.h"
#include "tests/support/ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::SnippetCase;

namespace {

/// Joint scripts on a real Bullet world, between two dynamic boxes in a scene.
class JointApiTest : public test::ScriptFixture
{
protected:
    test::PhysicsWorlds worlds;
};

// Joints reach their Bullet constraint only when both entities have bodies in the world. Scripts
// call w() first: arguments are evaluated before the object a method is called on.
const char* const TwoBoxes = "Scene scene(Partition());\n"
                             "Object@ a;\n"
                             "Object@ b;\n"
                             "Object@ box(World@ w, float x) {\n"
                             "  Object o; Proxy@ p = w.createProxy(PT_DYNAMIC); p.addBox(1, 1, 1);\n"
                             "  @o.proxy = p; o.setPosition(x, 0, 0); scene.add(o); return o;\n"
                             "}\n"
                             "World@ w() { World@ w = scene.world; @a = box(w, 0); @b = box(w, 2); return w; }\n"
                             "String near(float v, float want) {\n"
                             "  return closeTo(v, want, 0.0001f) ? \"ok\" : String(v);\n"
                             "}\n";

// In the generic case, the call on index 7 leaves axis 1's upper limit at 2, and reading index 7
// gives 0. near() prints the actual value instead of ok, so a failure shows which limit drifted.
TEST_F(JointApiTest, EachKindKeepsTheLimitsItIsGiven)
{
    // The hinge's getAxis prints its second vector argument, (0, 0, 1). The two-pivot hinge's
    // getPivot2 gives back its second pivot argument unchanged.
    const SnippetCase cases[] = {
        {"generic",
         "World@ x = w(); GenericJoint@ j = x.createGenericJoint(a, b); j.setLowerLinLimit(-1, 1); j.setUpperLinLimit(2, 1); "
         "j.setLowerAngLimit(-0.25f, 2); j.setUpperAngLimit(0.5f, 2); j.setUpperLinLimit(3, 7); "
         "return near(j.getLowerLinLimit(1), -1) + near(j.getUpperLinLimit(1), 2) + near(j.getLowerAngLimit(2), "
         "-0.25f) + near(j.getUpperAngLimit(2), 0.5f) + near(j.getUpperLinLimit(7), 0) + String(j.enabled());",
         "okokokokoktrue"},
        {"spring",
         "World@ x = w(); SpringJoint@ j = x.createSpringJoint(a, b); j.setLowerLinLimit(-1, 0); j.setUpperLinLimit(1, 0); "
         "j.setLowerAngLimit(-0.5f, 1); j.setUpperAngLimit(0.5f, 1); j.setStiffnessLin(20, 0); "
         "return near(j.getLowerLinLimit(0), -1) + near(j.getUpperLinLimit(0), 1) + near(j.getLowerAngLimit(1), "
         "-0.5f) + near(j.getUpperAngLimit(1), 0.5f) + near(j.getStiffnessLin(0), 20);",
         "okokokokok"},
        {"gear",
         "World@ x = w(); GearJoint@ j = x.createGearJoint(a, b, Vector3(1, 0, 0), Vector3(1, 0, 0), 2); "
         "Joint@ base = j; return String(cast<GearJoint>(base) is j) + String(base.enabled());",
         "truetrue"},
        {"cone twist",
         "World@ x = w(); ConeTwistJoint@ j = x.createConeTwistJoint(a, b, Vector3(1, 0, 0), Vector3(1, 0, 0), "
         "Vector3(1, 0, 0)); j.setSwingSpan1(0.5f); j.setSwingSpan2(0.25f); j.setTwistSpan(0.75f); "
         "return near(j.getSwingSpan1(), 0.5f) + near(j.getSwingSpan2(), 0.25f) + near(j.getTwistSpan(), 0.75f);",
         "okokok"},
        {"universal",
         "World@ x = w(); UniversalJoint@ j = x.createUniversalJoint(a, b, Vector3(1, 0, 0), Vector3(0, 0, 1), "
         "Vector3(0, 1, 0)); j.setLowerAngLimit(-0.5f, 0); j.setUpperAngLimit(0.5f, 0); "
         "j.setLowerAngLimit(-0.75f, 1); j.setUpperAngLimit(0.75f, 1); "
         "return near(j.getLowerAngLimit(0), -0.5f) + near(j.getUpperAngLimit(0), 0.5f) + "
         "near(j.getLowerAngLimit(1), -0.75f) + near(j.getUpperAngLimit(1), 0.75f);",
         "okokokok"},
        {"spring hinge",
         "World@ x = w(); SpringHingeJoint@ j = x.createSpringHingeJoint(a, b, Vector3(1, 0, 0), Vector3(0, 0, 1), "
         "Vector3(1, 0, 0)); j.setLowerLinLimit(-0.2f); j.setUpperLinLimit(0.3f); j.setLowerAngLimit(-0.5f, 1); "
         "j.setUpperAngLimit(0.5f, 1); return near(j.getLowerLinLimit(), -0.2f) + near(j.getUpperLinLimit(), 0.3f) "
         "+ near(j.getLowerAngLimit(1), -0.5f) + near(j.getUpperAngLimit(1), 0.5f);",
         "okokokok"},
        {"hinge",
         "World@ x = w(); HingeJoint@ j = x.createHingeJoint(a, b, Vector3(1, 0, 0), Vector3(0, 0, 1)); "
         "j.setLowerAngLimit(-0.5f); j.setUpperAngLimit(0.75f); j.angularmotor.setTargetSpeed(1); "
         "j.angularmotor.enabled(); return near(j.getLowerAngLimit(), -0.5f) + near(j.getUpperAngLimit(), 0.75f) "
         "+ near(j.angularmotor.getTargetSpeed(), 1) + j.getAxis().toString();",
         "okokok{ X: 0 Y: 0 Z: 1}"},
        {"hinge with two pivots",
         "World@ x = w(); HingeJoint@ j = x.createHingeJoint(a, b, Vector3(1, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), "
         "Vector3(0, 0, 1)); return j.getPivot2().toString();",
         "{ X: 1 Y: 0 Z: 0}"},
        {"ball",
         "World@ x = w(); BallJoint@ j = x.createBallJoint(a, b, Vector3(1, 0, 0)); j.setPivot2(Vector3(0, 1, 0)); "
         "return j.getPivot2().toString();",
         "{ X: 0 Y: 1 Z: 0}"},
        {"slider",
         "World@ x = w(); SliderJoint@ j = x.createSliderJoint(a, b, Vector3(1, 0, 0)); j.setLowerLinLimit(-1); "
         "j.setUpperLinLimit(1.5f); j.setLowerAngLimit(-0.5f); j.setUpperAngLimit(0.5f); "
         "j.linearmotor.setMaxForce(4); j.linearmotor.enabled(); "
         "return near(j.getLowerLinLimit(), -1) + near(j.getUpperLinLimit(), 1.5f) + near(j.getLowerAngLimit(), "
         "-0.5f) + near(j.getUpperAngLimit(), 0.5f) + near(j.linearmotor.getMaxForce(), 4);",
         "okokokokok"},
    };
    // Each snippet runs after TwoBoxes, so the joints are built between two boxes that have bodies
    // in the world.
    expectResults(cases, TwoBoxes);
}

// The single motors answer whether they run, in a condition or as a statement of their own.
TEST_F(JointApiTest, SingleMotorsReadTheirSwitch)
{
    // Builds a snippet that enables the motor and tests it inside an if. It then disables the
    // motor and calls enabled() once as a bare statement whose value is dropped. Finally it
    // returns the trace plus the final state, so "on false" means both uses read the switch.
    auto flips = [](const std::string& motor) {
        return "String s; " + motor + ".enable(); if (" + motor + ".enabled()) s += \"on \"; " + motor +
               ".disable(); " + motor + ".enabled(); return s + String(" + motor + ".enabled());";
    };
    const std::string hinge =
        "World@ x = w(); HingeJoint@ j = x.createHingeJoint(a, b, Vector3(1, 0, 0), Vector3(0, 0, 1)); ";
    const std::string slider = "World@ x = w(); SliderJoint@ j = x.createSliderJoint(a, b, Vector3(1, 0, 0)); ";
    const std::string cone =
        "World@ x = w(); ConeTwistJoint@ j = x.createConeTwistJoint(a, b, Vector3(1, 0, 0), Vector3(1, 0, 0), "
        "Vector3(1, 0, 0)); ";
    // The snippets live in this array because the cases below hold only their c_str() pointers,
    // which stay valid only while these strings live.
    const std::string scripts[] = {hinge + flips("j.angularmotor"), slider + flips("j.angularmotor"),
                                   slider + flips("j.linearmotor"), cone + flips("j.angularmotor")};
    const SnippetCase cases[] = {
        {"hinge angular", scripts[0].c_str(), "on false"},
        {"slider angular", scripts[1].c_str(), "on false"},
        {"slider linear", scripts[2].c_str(), "on false"},
        {"cone-twist angular", scripts[3].c_str(), "on false"},
    };
    expectResults(cases, TwoBoxes);
}

TEST_F(JointApiTest, CastsAndNullHandles)
{
    // Objects without proxies give a joint that stays disabled and reads a breaking threshold of 0
    // even after 3 is set. A null entity raises a null-pointer exception, while the same entity on
    // both sides raises an application exception.
    const SnippetCase cases[] = {
        {"hinge through Joint and back",
         "World@ x = w(); HingeJoint@ h = x.createHingeJoint(a, b, Vector3(), Vector3(0, 0, 1)); Joint@ j = h; "
         "return String(cast<HingeJoint>(j) is h) + String(cast<SliderJoint>(j) is null);",
         "truetrue"},
        {"null joint casts to null", "Joint@ j; return String(cast<BallJoint>(j) is null);", "true"},
        {"null entity", "World@ x = w(); Object@ none; x.createBallJoint(none, b, Vector3()); return null;",
         "!Null pointer access"},
        {"entities without bodies",
         "Object x; Object y; BallJoint@ j = w().createBallJoint(x, y, Vector3()); j.setBreakingThreshold(3); "
         "return String(j.enabled()) + \" \" + String(j.getBreakingThreshold());",
         "false 0"},
        {"one entity twice", "World@ x = w(); x.createHingeJoint(a, a, Vector3(), Vector3(0, 0, 1)); return null;",
         "!Caught an exception from the application: Joint connected twice to one body. Joint will have no effect"},
    };
    // Captures the log while the cases run, so the twice-connected hinge can be checked for a
    // logged warning besides its script exception.
    LogCapture log;
    expectResults(cases, TwoBoxes);
    EXPECT_NE(log.text().find("Joint connected twice to one body. Joint will have no effect"), std::string::npos);
}

// A joint holds itself while its entities live: the script may drop its handle at once.
TEST_F(JointApiTest, AJointOutlivesItsHandleAndGoesWithItsEntities)
{
    // Only a is dynamic. b is static, one unit away, and the ball joint's pivot lies between them.
    // result() drops its joint handle at once.
    const char* code = "Scene scene(Partition());\n"
                       "Object@ a;\n"
                       "Object@ b;\n"
                       "Object@ box(World@ w, float x, qProxyType type) {\n"
                       "  Object o; Proxy@ p = w.createProxy(type); p.addBox(1, 1, 1);\n"
                       "  @o.proxy = p; o.setPosition(x, 0, 0); scene.add(o); return o;\n"
                       "}\n"
                       "String@ result() {\n"
                       "  World@ w = scene.world; w.gravity = Vector3(0, 0, -9.81f);\n"
                       "  @a = box(w, 0, PT_DYNAMIC); @b = box(w, 1, PT_STATIC);\n"
                       "  w.createBallJoint(a, b, Vector3(0.5f, 0, 0));\n"
                       "  return null;\n"
                       "}\n"
                       "String@ drop() { scene.clear(); @a = null; @b = null; return null; }\n"
                       "String@ height() { return String(a.position.z); }\n";
    ASSERT_EQ(result(code), "(null)");
    // scene is the first global the script declares, so global index 0 is its Scene object; this
    // cast depends on that order.
    Scene* scene = static_cast<Scene*>(module_->GetAddressOfGlobalVar(0));
    // Sixty steps of 1000/60 each under the gravity set in result(). The check below passes only
    // if the joint still holds a near the static box.
    for (int i = 0; i < 60; ++i)
        scene->step(1000.0f / 60.0f);
    // Hanging from the static box, the dynamic one has not fallen away.
    EXPECT_GT(std::stof(call("String@ height()")), -0.5f);
    // drop() clears the scene and releases both entities, and the following step must run with the
    // joint's entities gone.
    EXPECT_EQ(call("String@ drop()"), "(null)");
    scene->step(1000.0f / 60.0f);
}

// Every kind with one entity that has no rigid body (none at all, or a character's), on either
// side, and then with neither entity: the joint works on what it has, or does nothing, but
// never reaches what is missing.
TEST_F(JointApiTest, KindsWithAMissingBodyDoNoHarm)
{
    // Thirteen kinds times three sides make 39 scripts, each built and stepped on its own.
    const char* const kinds[] = {
        "j = x.createSpringHingeJoint(p, q, Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));",
        "j = x.createHingeJoint(p, q, Vector3(1, 0, 0), Vector3(0, 0, 1));",
        "j = x.createHingeJoint(p, q, Vector3(1, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0, 0, 1));",
        "j = x.createBallJoint(p, q, Vector3(1, 0, 0));",
        "j = x.createBallJoint(p, q, Vector3(1, 0, 0), Vector3(-1, 0, 0));",
        "j = x.createSliderJoint(p, q, Vector3(0, 1, 0));",
        "j = x.createSliderJoint(p, q, Vector3(1, 0, 0), Vector3(0, 1, 0));",
        "j = x.createUniversalJoint(p, q, Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0));",
        "j = x.createConeTwistJoint(p, q, Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 1, 0));",
        "j = x.createGearJoint(p, q, Vector3(0, 1, 0), Vector3(0, 1, 0));",
        "j = x.createSpringJoint(p, q);",
        "j = x.createGenericJoint(p, q);",
        "j = x.createGenericJoint(p, q, Vector3(0, 1, 0), Vector3(0, 0, 1));",
    };
    // In the first two sides, a bare Object with no proxy stands on one side or the other. In the
    // third, q gets a character proxy and joins the scene, so it has a body but not a rigid one.
    const char* const sides[] = {
        "Object@ p = a; Object q;",
        "Object p; Object@ q = a;",
        "Object@ p = a; Object q; @q.proxy = x.createCharacterProxy(); q.proxy.addCapsule(0.5f, 1); scene.add(q);",
    };
    for (const char* kind : kinds) {
        for (const char* side : sides) {
            SCOPED_TRACE(std::string(side) + " " + kind);
            // Joint@ takes every kind through its implicit cast.
            const std::string code = std::string(TwoBoxes) +
                                     "Joint@ j;\n"
                                     "String@ result() {\n"
                                     "  World@ x = w(); " +
                                     side + "\n  @" + kind +
                                     "\n"
                                     "  return null;\n"
                                     "}\n"
                                     "String@ check() {\n"
                                     "  j.setBreakingThreshold(5); j.disable(); j.enable();\n"
                                     "  return String(j.getBreakingThreshold() >= 0);\n"
                                     "}\n"
                                     "String@ orphan() { scene.clear(); @a = null; @b = null; return null; }\n"
                                     "String@ after() { j.enable(); return String(j.enabled()); }\n";
            // result() builds the joint; "(null)" means it ran without an exception.
            ASSERT_EQ(result(code.c_str()), "(null)");
            // Again the scene is global index 0, as the first global in TwoBoxes.
            auto* scene = static_cast<Scene*>(module_->GetAddressOfGlobalVar(0));
            for (int i = 0; i < 10; ++i)
                scene->step(1000.0f / 60.0f);
            // check() sets a threshold and toggles the joint. It passes as long as the threshold
            // reads back non-negative, whether or not the joint took the value.
            EXPECT_EQ(call("String@ check()"), "true");
            // orphan() clears the scene and drops a and b, leaving only the script's j handle.
            EXPECT_EQ(call("String@ orphan()"), "(null)");
            // The world lets go of the bodies it moved at its next step.
            for (int i = 0; i < 2; ++i)
                scene->step(1000.0f / 60.0f);
            // Once the entities are gone, enable() leaves the joint disabled.
            EXPECT_EQ(call("String@ after()"), "false");
        }
    }
}

// A script may take an entity's proxy away, or give it another, while a joint holds on to it.
TEST_F(JointApiTest, AnEntityMayChangeItsProxyUnderAJoint)
{
    // drop() takes a's proxy away, and replace() gives it a new dynamic sphere and sets a limit.
    // Each one then reads the hinge's angle.
    const std::string code = std::string(TwoBoxes) +
                             "HingeJoint@ j;\n"
                             "String@ result() {\n"
                             "  World@ x = w(); @j = x.createHingeJoint(a, b, Vector3(1, 0, 0), Vector3(0, 0, 1));\n"
                             "  return String(j.enabled());\n"
                             "}\n"
                             "String@ drop() { @a.proxy = null; return String(j.getAngle()); }\n"
                             "String@ replace() {\n"
                             "  Proxy@ p = scene.world.createProxy(PT_DYNAMIC); p.addSphere(0.5f); @a.proxy = p;\n"
                             "  j.setLowerAngLimit(-0.5f); return String(j.getAngle());\n"
                             "}\n";
    ASSERT_EQ(result(code.c_str()), "true");
    auto* scene = static_cast<Scene*>(module_->GetAddressOfGlobalVar(0));
    const char* const steps[] = {"String@ drop()", "String@ replace()"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        // A result starting with '!' would be a script exception, whose text is printed on
        // failure. Ten steps follow each change.
        EXPECT_NE(call(step)[0], '!') << exceptionText();
        for (int i = 0; i < 10; ++i)
            scene->step(1000.0f / 60.0f);
    }
}

// The world may go first, with the scene that holds it, while a script still holds the joint
// and its entities.
TEST_F(JointApiTest, AJointOutlivesItsWorld)
{
    // After the script drops its world and scene handles, each of the five joints is used through
    // its own methods and a is moved. Meanwhile the array still holds the joints and the globals
    // still hold a and b.
    const char* code = "Scene@ scene = Scene(Partition());\n"
                       "Object@ a; Object@ b; Joint@[] joints;\n"
                       "Object@ box(World@ w, float x) {\n"
                       "  Object o; Proxy@ p = w.createProxy(PT_DYNAMIC); p.addBox(1, 1, 1);\n"
                       "  @o.proxy = p; o.setPosition(x, 0, 0); scene.add(o); return o;\n"
                       "}\n"
                       "String@ result() {\n"
                       "  World@ w = scene.world; @a = box(w, 0); @b = box(w, 2);\n"
                       "  joints.add(w.createHingeJoint(a, b, Vector3(1, 0, 0), Vector3(0, 0, 1)));\n"
                       "  joints.add(w.createSliderJoint(a, b, Vector3(1, 0, 0)));\n"
                       "  joints.add(w.createConeTwistJoint(a, b, Vector3(1, 0, 0), Vector3(1, 0, 0), "
                       "Vector3(0, 1, 0)));\n"
                       "  joints.add(w.createGenericJoint(a, b));\n"
                       "  joints.add(w.createSpringHingeJoint(a, b, Vector3(1, 0, 0), Vector3(0, 0, 1), "
                       "Vector3(1, 0, 0)));\n"
                       "  @w = null; @scene = null;\n"
                       "  HingeJoint@ h = cast<HingeJoint>(joints[0]); h.setLowerAngLimit(-1); h.getAngle();\n"
                       "  h.angularmotor.setTargetSpeed(1);\n"
                       "  cast<SliderJoint>(joints[1]).getDistance();\n"
                       "  cast<ConeTwistJoint>(joints[2]).angularmotor.setTargetRotation(Quaternion(), 1);\n"
                       "  cast<GenericJoint>(joints[3]).getAngle(1);\n"
                       "  cast<SpringHingeJoint>(joints[4]).getAngle1();\n"
                       "  a.setPosition(1, 1, 1);\n"
                       "  String states;\n"
                       "  for (uint i = 0; i < joints.length; i++) states += String(joints[i].enabled());\n"
                       "  return states;\n"
                       "}\n";
    // Every joint reports disabled once its world has gone.
    EXPECT_EQ(result(code), "falsefalsefalsefalsefalse");
}

} // namespace
