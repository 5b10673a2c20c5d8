/*
 * Runs AngelScript snippets against the math bindings and checks four things: the text they
 * return, the warnings they log, the builds they make fail, and the engine's type-kind map. Most
 * checks are tables of SnippetCase rows passed to expectResults together with Helpers. The helpers
 * define v2, v3 and v4 so each snippet can print a value as comma-separated text. The other tests
 * call the fixture's result and build directly, with a LogCapture around the calls whose log they
 * check or hold.
 */
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::SnippetCase;

using qalder::test::LogCapture;

namespace {

class MathApiTest : public test::ScriptFixture
{};

// Prepended to the snippets. v4 takes a Quaternion despite its name and prints x, y, z, then w
// last. Whole numbers print without a decimal point, so Vector3(1, 2, 3) reads "1,2,3" and halves
// read like "0.5".
const char* const Helpers = R"(
String v2(const Vector2 &in v) { return String(v.x) + "," + String(v.y); }
String v3(const Vector3 &in v) { return String(v.x) + "," + String(v.y) + "," + String(v.z); }
String v4(const Quaternion &in q) { return String(q.x) + "," + String(q.y) + "," + String(q.z) + "," + String(q.w); }
)";

TEST_F(MathApiTest, ValueTypesComputeInScripts)
{
    // Worked numbers for three rows. "Vector2 operators": (1,2)+(1,1) is (2,3), times 2 is (4,6),
    // divided by (2,3) is (2,2), plus 1 is (3,3). opNeg(1.0f) subtracts the scalar, so (1,2)
    // becomes (0,1). Vector4 (2,4,6,8)/2 is (1,2,3,4), so x+w is 5, and halving again gives y 1.
    const SnippetCase cases[] = {
        {"Vector2 from a Vector3", "return v2(Vector2(Vector3(1, 2, 3)));", "1,2"},
        {"Vector2 avg and max", "Vector2 v(4, 6); return String(v.avg()) + \",\" + String(v.max());", "5,6"},
        {"Vector2 min in place", "Vector2 v(4, 6); v.min(Vector2(5, 1)); return v2(v);", "4,1"},
        {"Vector2 opNeg with a value subtracts it", "Vector2 v(1, 2); return v2(v.opNeg(1.0f));", "0,1"},
        {"Vector2 unary minus", "Vector2 v(1, 2); return v2(-v);", "-1,-2"},
        {"Vector2 operators", "Vector2 v(1, 2); v += Vector2(1, 1); v *= 2; return v2(v / Vector2(2, 3) + 1);", "3,3"},
        {"Vector3 scaled in place", "Vector3 v(1, 2, 3); v *= 2; String a = v3(v); v /= 4; return a + \";\" + v3(v);",
         "2,4,6;0.5,1,1.5"},
        {"Vector3 cross and dot",
         "Vector3 x(1, 0, 0); Vector3 y(0, 1, 0); return v3(x.cross(y)) + \";\" + String(x.dot(y));", "0,0,1;0"},
        {"Vector3 equality within epsilon", "return String(Vector3(1, 2, 3) == Vector3(1, 2, 3.00000001f));", "true"},
        {"Vector3 text form", "return Vector3(1, 2, 3).toString();", "{ X: 1 Y: 2 Z: 3}"},
        {"Vector3 values pass through functions",
         "Vector3 v(3, 4, 0); return v3(v.normalized()) + \";\" + String(v.length());", "0.6,0.8,0;5"},
        {"Vector4 division in place",
         "Vector4 v(2, 4, 6, 8); v /= 2; return String(v.x + v.w) + \",\" + String((v / 2).y);", "5,1"},
        {"Quaternion identity", "return v4(Quaternion());", "0,0,0,1"},
        {"Quaternion from axis and angle normalises the axis",
         "Quaternion q(Vector3(0, 0, 2), PI); return String(q.x) + \",\" + String(q.y) + \",\" + String(q.z) + \",\""
         " + String(closeTo(q.w, cos(PI / 2)));",
         "0,0,1,true"},
        {"Quaternion rotates vectors",
         "Quaternion q(Vector3(0, 0, 1), PI / 2); Vector3 v = q.rotVector3(Vector3(1, 0, 0));"
         " return String(closeTo(v.x, 0.0f, 0.001f)) + String(closeTo(v.y, 1.0f));",
         "truetrue"},
        {"Quaternion orientation out parameters",
         "Quaternion q; q.setOrientation(Vector3(0, 2, 0), 1.5f); Vector3 axis; float angle; q.getOrientation(axis, angle);"
         " return v3(axis) + \";\" + String(closeTo(angle, 1.5f));",
         "0,1,0;true"},
        {"Quaternion product and inverse",
         "Quaternion q(Vector3(1, 0, 0), 0.5f); Quaternion r = q * -q; return String(closeTo(r.w, 1.0f)) + String(q == q);",
         "truetrue"},
        {"Quaternion nlerp gives the blend", "Quaternion a; Quaternion b(0, 0, 1, 0); return v4(a.nlerp(b, 0.5f));",
         "0,0,0.5,0.5"},
        {"Quaternion from one direction points +Y along it",
         "Quaternion q(Vector3(1, 0, 0)); Vector3 y = q.rotVector3(Vector3(0, 1, 0));"
         " return String(closeTo(y.x, 1.0f)) + String(closeTo(y.y, 0.0f, 0.001f));",
         "truetrue"},
        {"Transform from rotation and position has unit scale",
         "Transform t(Quaternion(), Vector3(1, 2, 3)); return v3(t.scale) + \";\" + v3(t.position);", "1,1,1;1,2,3"},
        {"Transform scale reference writes through",
         "Transform t; t.scale.x = 2; Transform u(Quaternion(), Vector3(1, 0, 0)); return v3((t * u).position);",
         "2,0,0"},
        {"Transform values pass through functions",
         "Transform t(Quaternion(), Vector3(1, 2, 3), Vector3(2, 2, 2)); return v3(t.inverse().position);",
         "-0.5,-1,-1.5"},
        {"Transform members",
         "Transform t; t.translate(1, 0, 0); t.setScale(3); t.relTranslate(1, 0, 0); return v3(t.position);", "2,0,0"},
        {"arrays of value types",
         "Vector3[] a = {Vector3(1, 2, 3), Vector3(4, 5, 6)}; return String(a[1].y) + String(a.find(Vector3(4, 5, 6)));",
         "51"},
        {"constants", "return String(PI) + \",\" + String(TAU) + \",\" + String(MAX_QUINT);",
         "3.14159,6.28319,4294967295"},
    };
    // More traces. nlerp halfway from the identity (0,0,0,1) to (0,0,1,0) expects (0,0,0.5,0.5),
    // the plain average with no renormalising. The inverse of position (1,2,3) at scale 2 expects
    // -p/2. After setScale(3), relTranslate(1,0,0) still moves by 1, giving 2,0,0. MAX_QUINT
    // prints as 2^32-1. The arrays row prints a[1].y, 5, then find's index 1.
    expectResults(cases, Helpers);
}

TEST_F(MathApiTest, ZeroLengthMessagesNameTheirOwnType)
{
    // Vector2's copy raises; the others warn and go on with their fallback.
    struct Case
    {
        const char* body;
        // Text expected from result(); in the Vector2 row the leading '!' marks the exception
        // message instead of a returned value.
        const char* result;
        // Null for the row that raises, which skips the log comparison.
        const char* warning;
    };
    // The invert and unary-minus rows expect the message naming Quaternion:normalize, not their
    // own method.
    const Case cases[] = {
        {"Vector2 v; v.normalized();",
         "!Caught an exception from the application: Vector2:normalized: Vector has length 0!", nullptr},
        {"Vector3 v(0, 0, 0); v.normalize();", "done", "Vector3:normalize: Vector has length 0!"},
        {"Vector3(0, 0, 0).normalized();", "done", "Vector3:normalized: Vector has length 0!"},
        {"Vector4 v(0, 0, 0, 0); v.normalize();", "done", "Vector4:normalize: Vector has length 0!"},
        {"Quaternion q(0, 0, 0, 0); q.normalize();", "done", "Quaternion:normalize: Quaternion has length 0!"},
        {"Quaternion q(0, 0, 0, 0); q.invert();", "done", "Quaternion:normalize: Quaternion has length 0!"},
        {"Quaternion q(0, 0, 0, 0); -q;", "done", "Quaternion:normalize: Quaternion has length 0!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A fresh capture per case, so the log holds only this body's output, and the whole text
        // must equal that one warning line.
        LogCapture log;
        // Each body is wrapped in a result() that returns "done" once it reaches its end, so
        // "done" shows the warning did not stop the script.
        std::string code = std::string("String@ result() { ") + c.body + " return \"done\"; }";
        EXPECT_EQ(result(code.c_str()), c.result);
        if (c.warning) {
            EXPECT_EQ(log.text(), test::warningLine(c.warning));
        }
    }
}

TEST_F(MathApiTest, ConstantsCannotBeAssigned)
{
    // Holds the log output of the two builds that are meant to fail.
    LogCapture log;
    // build returns a negative value when compilation fails, so assigning to either constant must
    // be rejected by the compiler.
    EXPECT_LT(build("void f() { PI = 3; }"), 0);
    EXPECT_LT(build("void f() { MAX_QUINT = 3; }"), 0);
}

TEST_F(MathApiTest, RandFollowsTheRunTimeSequence)
{
    // srand(1) fixes the seed, so these three values pin the exact sequence rand must produce.
    EXPECT_EQ(result("String@ result() { srand(1); String s = String(rand()); s += \",\"; s += String(rand());"
                     " s += \",\"; s += String(rand()); return s; }"),
              "41,18467,6334");
    // All 10000 draws must fall within 0..RAND_MAX, and RAND_MAX itself must read 32767, so rand
    // yields 15-bit values.
    EXPECT_EQ(result("String@ result() { for (int i = 0; i < 10000; i++) { int r = rand(); if (r < 0 || r > RAND_MAX)"
                     " return \"out of range\"; } return String(RAND_MAX); }"),
              "32767");
}

TEST_F(MathApiTest, KindMapHoldsTheMathTypes)
{
    struct Kind
    {
        const char* type;
        qObjectTypeID kind;
    };
    const Kind kinds[] = {{"Vector2", QOT_VECTOR2},
                          {"Vector3", QOT_VECTOR3},
                          {"Vector4", QOT_VECTOR4},
                          {"Transform", QOT_TRANSFORM},
                          {"Quaternion", QOT_QUATERNION}};
    // Keys are script type ids and values engine kinds. find returns an index, and one at or past
    // count() means the key is absent.
    Map<uint32_t, qObjectTypeID>& map = host->getTypeKindMap();
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.type);
        // The id comes from the engine's own declaration lookup, cast to the map's unsigned key
        // type.
        uint32_t index = map.find(static_cast<uint32_t>(engine()->GetTypeIdByDecl(k.type)));
        // ASSERT, not EXPECT, so valueAt is never reached with an index for a missing key.
        ASSERT_LT(index, map.count());
        EXPECT_EQ(map.valueAt(index), k.kind);
    }
}

} // namespace
