/*
 * Checks the ragdoll bindings from script against an Object whose model carries the arm fixture's
 * bind poses, with the global skeleton maker swapped for the test. SetUp installs makeSkeleton
 * only after the base fixture is ready. TearDown restores the saved maker before the base tears
 * down, so later tests see the maker they had. The first test drives a ragdoll through one script
 * and then reads its controller mode back in C++; the second checks an index lookup on an empty
 * ragdoll.
 */
#include "animation/Ragdoll.h"
#include "animation/Skeleton.h"
#include "resources/Model.h"
#include "scene/Object.h"
#include "script/ScriptApiFrame.h"
#include "script/ScriptRegistrar.h"
#include "scriptapi/ScriptApi.h"
#include "tests/animation/ArmFixture.h"
#include "tests/support/ScriptFixture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>

using namespace qalder;

namespace {

/// A script engine with the ragdoll bindings, and an object whose model carries a two-bone
/// arm ("shoulder", "elbow") for them to take over.
class RagdollApiTest : public test::ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        previousMaker_ = getSkeletonMaker();
        setSkeletonMaker(&makeSkeleton);
        model->bindPoses = test::armBindPoses();
        object->set_model(model.get());
    }
    void TearDown() override
    {
        setSkeletonMaker(previousMaker_);
        ScriptFixture::TearDown();
    }

    SharedPtr<Model> model{new Model("arm")};
    SharedPtr<Object> object{new Object()};

private:
    SkeletonMaker previousMaker_ = nullptr;
};

} // namespace

TEST_F(RagdollApiTest, ScriptsBuildARagdollOnAnObjectAndSwitchItsMode)
{
    // Expected trace: "lower" on "elbow" is added, "wrist" is not in the arm so addBone returns
    // null, and re-adding "lower" returns the same bone with the count still 1. After @b = null
    // the ragdoll still gives that bone by name and by index 0. The mode reads back as 1 and
    // disable() turns enabled() false. The collides mask becomes 6 while the group stays
    // 0xFFFFFFFF, and removeBone leaves 0 bones.
    const char* code = "String@ result(Object@ o) {\n"
                       "  Ragdoll@ r = Ragdoll();\n"
                       "  o.set_ragdoll(r);\n"
                       "  Bone@ b = r.addBone(\"lower\", \"elbow\", Transform());\n"
                       "  String s = String(b !is null) + String(r.addBone(\"x\", \"wrist\") is null);\n"
                       "  s = s + String(r.addBone(\"lower\", \"shoulder\") is b) + String(r.getBoneCount());\n"
                       "  @b = null;\n"
                       "  s = s + String(r.getBone(\"lower\") is r.getBone(0)) + String(r.getBone(\"none\") is null);\n"
                       "  s = s + String(o.get_ragdoll() is r);\n"
                       "  r.controller.set_mode(CM_ANIMATIONDRIVEN);\n"
                       "  s = s + String(int(r.controller.get_mode())) + String(r.enabled());\n"
                       "  r.disable(); r.set_collidesWithBitmask(6); r.set_gravity(Vector3(0, 0, -1));\n"
                       "  s = s + String(r.enabled()) + String(r.get_collidesWithBitmask())\n"
                       "    + String(r.get_collisionGroupBitmask() == 0xFFFFFFFF) + r.get_gravity().toString();\n"
                       "  r.removeBone(\"lower\");\n"
                       "  return s + String(r.getBoneCount());\n"
                       "}\n";
    // The gravity part of the expected text comes from C++ Vector3::toString, so its format
    // matches what the script's toString printed.
    EXPECT_EQ(resultWith(code, "String@ result(Object@)", object.get()),
              "truetruetrue1truetruetrue1truefalse6true" + std::string(Vector3(0.0f, 0.0f, -1.0f).toString().c_str()) +
                  "0");
    auto* ragdoll = dynamic_cast<Ragdoll*>(object->get_ragdoll());
    ASSERT_NE(ragdoll, nullptr);
    // The mode set in script must still hold on the ragdoll the C++ object keeps after the script
    // returns.
    EXPECT_EQ(ragdoll->controller.get_mode(), CM_ANIMATIONDRIVEN);
}

TEST_F(RagdollApiTest, ABoneIndexPastTheCountIsAScriptException)
{
    // getBone(0) with no bones raises instead of returning null, so the 'is null' comparison never
    // runs.
    EXPECT_EQ(result("String@ result() { Ragdoll r; return String(r.getBone(0) is null); }"),
              "!Caught an exception from the application: Map index out of range!");
}
