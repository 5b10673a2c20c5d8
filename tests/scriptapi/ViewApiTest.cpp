/*
 * Runs script snippets against the view API. These cover Color, Projection and DisplayMode values,
 * lights and their casts, camera debug info, viewports and windows. resultWith calls "String@
 * result(Window@)" with a 64 x 48 Window that has no platform window. Afterwards the test reads
 * that Window's viewports and picking requests from the engine side. Null handles passed to
 * window, viewport and camera calls must surface as script exceptions with their own messages, and
 * must leave the window unchanged.
 */
#include "app/Viewport.h"
#include "app/Window.h"
#include "core/Color.h"
#include "scene/Camera.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::SnippetCase;

namespace {

/// Script snippets, some of them handed a window that the test made (it has no platform
/// window: only its viewports and picks work).
class ViewApiTest : public test::ScriptFixture
{
protected:
    /// Calls "String@ result(Window@)" of the code with the window: see ScriptFixture::result.
    std::string resultWith(const char* code, Window* target)
    {
        // A failed build returns text that no expected result matches, so the comparison fails
        // with a readable value.
        if (build(code) < 0)
            return "build failed";
        // The window goes in as the single handle argument, and value receives the returned String
        // handle.
        Argument argument(static_cast<qRefBase*>(target));
        Argument value(static_cast<qRefBase*>(nullptr));
        // A script exception returns its text after a "!", so a test can compare it directly.
        if (!host->executeScriptFunction(module_->GetFunctionByDecl("String@ result(Window@)"), nullptr, &argument, 1,
                                         &value))
            return "!" + exceptionText();
        auto* text = static_cast<String*>(value.reference.get());
        return text ? text->c_str() : "(null)";
    }

    // gtest makes a new fixture for each test, so every test starts with an unopened window and no
    // viewports.
    SharedPtr<Window> window{new Window(64, 48, false)};
};

TEST_F(ViewApiTest, ValueTypesConvertAsDocumented)
{
    // 128 / 255 gives 0.501961. An orthographic projection reports a FOV of 0 and keeps 0 even
    // after FOV is set.
    const SnippetCase cases[] = {
        {"colour from bytes",
         "Color c(255, 128, 0, 255); return String(c.r) + \" \" + String(c.g) + \" \" + "
         "String(c.b) + \" \" + String(c.a);",
         "1 0.501961 0 1"},
        {"colour from floats limited",
         "Color c(-0.5f, 2.0f, 0.25f, 1.0f); return String(c.r) + \" \" + "
         "String(c.g) + \" \" + String(c.b);",
         "0.5 1 0.25"},
        {"colour default", "Color c; return String(c.r + c.g + c.b) + \" \" + String(c.a);", "0 1"},
        {"colour property unclamped", "Color c; c.r = 2; return String(c.r);", "2"},
        {"colour setValue", "Color c; c.setValue(uint8(0), uint8(255), uint8(0), uint8(255)); return String(c.g);",
         "1"},
        {"perspective fov", "Projection p(60, 1.5f, 0.1f, 100); return String(p.FOV);", "60"},
        {"orthographic fov", "Projection p(-1, 1, -1, 1, 0.1f, 10); return String(p.FOV);", "0"},
        {"new perspective fov", "Projection p(60, 1.5f, 0.1f, 100); p.FOV = 90; return String(p.FOV);", "90"},
        {"orthographic keeps no fov", "Projection p(-1, 1, -1, 1, 0.1f, 10); p.FOV = 90; return String(p.FOV);", "0"},
        {"zero display mode", "DisplayMode m; return m.toString();", "0x0 @ 0Hz"},
        {"bad orthographic projection", "Projection p(1, 1, -1, 1, 0.1f, 10); return null;",
         "!Caught an exception from the application: Invalid paramters to Set Ortho: right == left or top == bottom or far == near"},
        {"bad camera fov", "Camera c(0.1f, 1, 0.1f, 10); return null;",
         "!Caught an exception from the application: Invalid fov specified"},
    };
    expectResults(cases);
}

TEST_F(ViewApiTest, ColourConstantsAreSharedVariables)
{
    // Assigning to BLACK in the script writes the engine's own BLACK, so r and a both read 1.
    EXPECT_EQ(result("String@ result() { BLACK = RED; return String(BLACK.r) + String(BLACK.a); }"), "11");
    EXPECT_EQ(BLACK.r, 1.0f) << "the engine's own colour changed";
    // Puts BLACK back, so later code still sees black.
    BLACK = Color();
    EXPECT_EQ(result("String@ result() { return String(ORANGE.g) + \" \" + String(PINK.b); }"), "0.5 0.89");
}

TEST_F(ViewApiTest, LightsScaleTheirVolumesAndCastBetweenKinds)
{
    // Changing range from 10 to 20 doubles the spot light's x and z scale, and y follows the
    // range. Reading p.color gives a copy, so changing it leaves the light red.
    const SnippetCase cases[] = {
        {"point range", "PointLight p(5); return String(p.range) + \" \" + String(int(p.type));", "5 1"},
        {"spot angle then range",
         "SpotLight s(0.5f, 10); s.angle = 1.0f; Vector3 a = s.scale; s.range = 20; Vector3 b = s.scale; "
         "return String(closeTo(a.x, 10 * tan(0.5f))) + String(a.y) + \" \" + String(closeTo(b.x, 2 * a.x)) + "
         "String(b.y) + String(closeTo(b.z, 2 * a.z));",
         "true10 true20true"},
        {"spot defaults", "SpotLight s(1); return String(s.range) + String(s.innerAngle) + String(int(s.type));",
         "102"},
        {"directional", "DirectionalLight d; d.setShadowMap(TX_512, TX_256); return String(int(d.type));", "0"},
        {"colour copy", "PointLight p; p.color = RED; Color c = p.color; c.r = 0; return String(p.color.r);", "1"},
        {"entity back to point light", "Entity@ e = PointLight(); return String(cast<PointLight>(e) !is null);",
         "true"},
        {"light to the wrong kind", "Light@ l = PointLight(); return String(cast<DirectionalLight>(l) is null);",
         "true"},
        {"object to spot light",
         "Object@ o = SpotLight(1); SpotLight@ s = cast<SpotLight>(o); "
         "return String(s.angle);",
         "1"},
        {"camera from object", "Object@ o = Camera(60, 1, 0.1f, 10); return String(cast<Camera>(o) !is null);", "true"},
        {"plain object is no camera", "Object@ o = Object(); return String(cast<Camera>(o) is null);", "true"},
    };
    expectResults(cases);
}

TEST_F(ViewApiTest, CamerasKeepTheirDebugInfo)
{
    // The camera keeps the DebugInfo after the script drops its own handle d.
    const SnippetCase cases[] = {
        {"none", "Camera c(60, 1, 0.1f, 10); return String(c.debugInfoRef is null);", "true"},
        {"set and read",
         "Camera c(60, 1, 0.1f, 10); DebugInfo@ d = DebugInfo(); d.boundingvolumes = true; @c.debugInfoRef = d; @d = null; "
         "return String(c.debugInfoRef.boundingvolumes) + String(c.debugInfoRef.skeletons);",
         "truefalse"},
        {"cleared",
         "Camera c(60, 1, 0.1f, 10); @c.debugInfoRef = DebugInfo(); @c.debugInfoRef = null; "
         "return String(c.debugInfoRef is null);",
         "true"},
    };
    expectResults(cases);
}

TEST_F(ViewApiTest, ViewportsHoldCamerasByLayer)
{
    const SnippetCase cases[] = {
        {"rectangle", "Viewport v(1, 2, 30, 40); v.width = 31; return String(v.x + v.y) + \" \" + String(v.width);",
         "3 31"},
        {"layers",
         "Viewport v; Camera c(60, 1, 0.1f, 10); v.addCamera(2, c); "
         "return String(v.getCamera(2) is c) + String(v.getCamera(1) is null);",
         "truetrue"},
        {"remove",
         "Viewport v; Camera c(60, 1, 0.1f, 10); v.addCamera(0, c); v.removeCamera(c); "
         "return String(v.getCamera(0) is null);",
         "true"},
    };
    expectResults(cases);
}

TEST_F(ViewApiTest, WindowsListTheirViewports)
{
    // The third addViewport returns index 2. Removing index 0 takes a, removing b takes b, and
    // index 9 is ignored without an exception. That leaves c at index 0, and the window reports
    // itself not open.
    EXPECT_EQ(resultWith("String@ result(Window@ w) { Viewport a; Viewport b; Viewport c;\n"
                         "  w.addViewport(a); w.addViewport(b); uint i = w.addViewport(c);\n"
                         "  w.removeViewport(0); w.removeViewport(b); w.removeViewport(9);\n"
                         "  return String(i) + String(w.getViewport(0) is c) + String(w.getViewport(1) is null)\n"
                         "    + \" \" + String(w.width) + \"x\" + String(w.height) + String(w.isOpen()); }",
                         window.get()),
              "2truetrue 64x48false");
    // Viewports added by the script stay on the engine's Window after the function returns.
    EXPECT_EQ(window->getViewports().count(), 1u);
}

TEST_F(ViewApiTest, APickOutsideEveryViewportAnswersAtOnce)
{
    // (50, 40) lies outside the 10 x 10 viewport, so the callback runs at once. It gets a null
    // object, a zero point and the normal (0, 1, 0).
    EXPECT_EQ(resultWith("String@ text = \"none\";\n"
                         "void picked(Object@ o, Vector3 p, Vector3 n) {\n"
                         "  text = String(o is null) + \" \" + p.toString() + \" \" + n.toString(); }\n"
                         "String@ result(Window@ w) { w.addViewport(Viewport(0, 0, 10, 10));\n"
                         "  w.pick(50, 40, picked); return text; }",
                         window.get()),
              "true { X: 0 Y: 0 Z: 0} { X: 0 Y: 1 Z: 0}");

    // Inside a viewport (counted from the window's top, as the pointer is) the request waits
    // for the renderer's next frame.
    EXPECT_EQ(resultWith("void picked(Object@ o, Vector3 p, Vector3 n) {}\n"
                         "String@ result(Window@ w) { w.pick(5, 45, picked); return null; }",
                         window.get()),
              "(null)");
    EXPECT_EQ(window->getPickingRequests().count(), 1u);
}

TEST_F(ViewApiTest, NullHandlesBecomeScriptExceptions)
{
    struct Case
    {
        const char* name;
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        {"add viewport", "Viewport@ v; w.addViewport(v);", "!Cannot add a null viewport to a window"},
        {"remove viewport", "Viewport@ v; w.removeViewport(v);", "!Cannot remove a null viewport from a window"},
        {"pick", "PickingCallback@ f; w.pick(1, 1, f);", "!Cannot pick without a callback"},
        {"add camera", "Viewport v; Camera@ c; v.addCamera(0, c);", "!Cannot add a null camera to a viewport"},
        {"remove camera", "Viewport v; Camera@ c; v.removeCamera(c);", "!Cannot remove a null camera from a viewport"},
        {"look at", "Camera c(60, 1, 0.1f, 10); Entity@ e; c.lookAt(e);", "!Cannot look at a null entity"},
        {"look at from entity", "Entity e; Entity@ n; e.lookAt(n, Vector3(0, 0, 1));", "!Cannot look at a null entity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each body runs inside result(Window@), and a body that throws never reaches the return.
        std::string code = std::string("String@ result(Window@ w) { ") + c.body + " return null; }";
        EXPECT_EQ(resultWith(code.c_str(), window.get()), c.expected);
    }
    // None of the failed calls left a viewport on the window.
    EXPECT_EQ(window->getViewports().count(), 0u) << "nothing was added";
}

TEST_F(ViewApiTest, NullMaterialsAndDebugInfoAreAccepted)
{
    // Unlike the null handles above, these null values raise no exception.
    EXPECT_EQ(result("String@ result() { DebugInfo d; d.setDefaultMat(null); Camera c(60, 1, 0.1f, 10);\n"
                     "  @c.debugInfoRef = null; return \"ok\"; }"),
              "ok");
}

} // namespace
