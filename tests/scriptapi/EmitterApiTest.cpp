/*
 * Checks the script bindings of Emitter from C++. run() builds a script and calls its "Emitter@
 * run()", turning the returned handle back into a SharedPtr so the test can look at the emitter's
 * pool and launched particles. The tests check that emit launches no more than the pool holds and
 * nothing outside a scene, that identical scripts launch identical particles, and that factories,
 * the stored type, casts and null objects look as expected from a script.
 */
#include "core/Argument.h"
#include "core/SharedPtr.h"
#include "math/Vector3.h"
#include "scene/Emitter.h"
#include "tests/support/ScriptFixture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <vector>

using namespace qalder;

using qalder::test::SnippetCase;

namespace {

/// Runs scripts that return an emitter, to look at its pool and particles.
class EmitterApiTest : public test::ScriptFixture
{
protected:
    /// Builds the code and calls "Emitter@ run()"; null when the build or the call failed.
    SharedPtr<Emitter> run(const char* code)
    {
        // A failed build or call yields null; exceptionText then tells why.
        if (build(code) < 0)
            return nullptr;
        // Receives the script's return value; it starts as a null reference.
        Argument value(static_cast<qRefBase*>(nullptr));
        if (!host->executeScriptFunction(module_->GetFunctionByDecl("Emitter@ run()"), nullptr, nullptr, 0, &value))
            return nullptr;
        // dynamic_cast gives null when the returned object is not an Emitter.
        return SharedPtr<Emitter>(dynamic_cast<Emitter*>(value.reference.get()));
    }
};

// The scene is a global of the module, so the launched particles stay in it after the call.
const char* const ThreeInAScene = "Scene scene(Partition());\n"
                                  "Emitter@ run() {\n"
                                  "  Emitter e; scene.add(e);\n"
                                  "  e.addObjects(Object(), 3);\n"
                                  "  e.emit(5);\n"
                                  "  e.emit();\n"
                                  "  return e;\n"
                                  "}\n";

TEST_F(EmitterApiTest, EmitLaunchesWhatThePoolHoldsAndOnlyInAScene)
{
    // The pool holds 3 objects, so emit(5) launches those 3 and the following emit() finds the
    // pool empty.
    SharedPtr<Emitter> inScene = run(ThreeInAScene);
    ASSERT_NE(inScene, nullptr) << exceptionText();
    EXPECT_EQ(inScene->getPool().size(), 0u);
    EXPECT_EQ(inScene->getParticles().count(), 3u);

    // Without a scene emit launches nothing, so all 3 objects stay in the pool.
    SharedPtr<Emitter> outside = run("Emitter@ run() { Emitter e; e.addObjects(Object(), 3); e.emit(5); return e; }");
    ASSERT_NE(outside, nullptr) << exceptionText();
    EXPECT_EQ(outside->getPool().size(), 3u);
    EXPECT_EQ(outside->getParticles().count(), 0u);
}

TEST_F(EmitterApiTest, TheSameCallsLaunchTheSameParticles)
{
    const char* code = "Scene scene(Partition());\n"
                       "Emitter@ run() {\n"
                       "  Emitter e; e.type = EMT_PLANE; scene.add(e);\n"
                       "  e.setVelocity(1, 3);\n"
                       "  e.setSpread(Vector2(0, 0), Vector2(0.5f, 6), EMD_UNIFORM);\n"
                       "  e.setSpawnDistribution(EMD_NORMAL);\n"
                       "  e.addObjects(Object(), 4);\n"
                       "  e.emit(4);\n"
                       "  return e;\n"
                       "}\n";
    std::vector<Vector3> runs[2];
    // Each pass builds and runs the same script again, and records position plus velocity for each
    // particle.
    for (std::vector<Vector3>& positions : runs) {
        SharedPtr<Emitter> emitter = run(code);
        ASSERT_NE(emitter, nullptr) << exceptionText();
        ASSERT_EQ(emitter->getParticles().count(), 4u);
        for (const Particle& particle : emitter->getParticles())
            positions.push_back(particle.object->get_position() + particle.object->get_linVel());
    }
    EXPECT_EQ(runs[0], runs[1]);
    // Ensures the particles differ from one another, so equal runs are not merely all particles at
    // one spot.
    EXPECT_FALSE(runs[0][0] == runs[0][1]);
}

TEST_F(EmitterApiTest, FactoriesTypesCastsAndNullHandles)
{
    // In the first case b is made from an object at x = 1, yet b's position reads back as zero.
    const SnippetCase cases[] = {
        {"both factories make an emitter",
         "Emitter a; Object o; o.setPosition(1, 0, 0); Emitter b(o); "
         "return String(int(a.objectType)) + \" \" + String(int(b.objectType)) + \" \" + b.position.toString();",
         "2 2 { X: 0 Y: 0 Z: 0}"},
        {"type is stored",
         "Emitter e; String before = String(int(e.type)); e.type = EMT_LINE; "
         "return before + \" \" + String(int(e.type));",
         "0 2"},
        {"object held as emitter", "Object@ o = Emitter(); return String(cast<Emitter>(o) !is null);", "true"},
        {"entity held as emitter", "Entity@ e = Emitter(); return String(cast<Emitter>(e) !is null);", "true"},
        {"plain object is no emitter", "Object@ o = Object(); return String(cast<Emitter>(o) is null);", "true"},
        {"null object", "Object@ o; return String(cast<Emitter>(o) is null);", "true"},
        {"adding a null object", "Emitter e; Object@ o; e.addObjects(o, 2); return null;",
         "!Cannot add a null object to an emitter"},
    };
    expectResults(cases);
}

} // namespace
