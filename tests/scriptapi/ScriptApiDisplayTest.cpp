/*
 * Runs whole scripted games through the script API on a real X11 display, using the OpenGL 4
 * renderer. Each test calls runMain on a script whose main builds its own renderer, window and
 * scene. The test then steps the Control with frame(16), pushing SDL events or calling script
 * functions in between. It checks results in script String globals, in the window's final
 * framebuffer or in captured log text. SetUp brings up video, resource loaders, default materials
 * and geometry, then adds the control to the window manager. TearDown shuts the control down
 * before any of these go, and SDL_Quit runs last.
 */
#include "app/Control.h"
#include "app/Renderer.h"
#include "app/Window.h"
#include "app/WindowManager.h"
#include "core/EngineConfig.h"
#include "loaders/ResourceLoaders.h"
#include "render/gl/GL4Context.h"
#include "render/gl/GL4Window.h"
#include "render/gl/GLWindowTargets.h"
#include "resources/ResourcePool.h"
#include "scene/DefaultGeometry.h"
#include "tests/support/ControlScriptFixture.h"
#include "tests/support/DefaultMaterials.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SdlVideo.h"

#include <GL/glew.h>
#include <SDL.h>

#include <angelscript.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace qalder;

using qalder::test::LogCapture;

namespace {

/// A game as Qalder runs it, on the test's thread: X11 video, the shipped default materials,
/// and a Control registered with the window manager, whose frames the test steps. The script
/// makes its own renderer and windows.
class ScriptApiDisplay : public test::ControlScriptFixture
{
protected:
    // TearDown undoes each step here in reverse order.
    void SetUp() override
    {
        // A fatal failure here ends SetUp early. gtest then skips the test body but still runs
        // TearDown, which is why TearDown checks control before doing anything.
        ASSERT_TRUE(test::initX11Video()) << SDL_GetError();
        test::ControlScriptFixture::SetUp();
        // The installer is reset to nullptr in TearDown, so it does not carry over into the next
        // test.
        setResourceLoaderInstaller(&registerResourceLoaders);
        // Held in an optional so it can be built after video is up and destroyed before SDL_Quit.
        defaultMaterials_.emplace();
        createDefaultGeometry();
        // Added last, once the loaders, materials and geometry that scripts may use are in place.
        windowManager.addControl(control.get());
    }
    void TearDown() override
    {
        // With no control, SetUp stopped before the fixture's own setup, so none of the steps
        // below apply.
        if (!control)
            return;
        // The script's windows and renderer go before the video they live on.
        control->shutdown();
        // The module and host are let go before the base fixture tears down.
        if (module_)
            module_->Discard();
        module_ = nullptr;
        host = nullptr;
        test::ControlScriptFixture::TearDown();
        // One more pump after the fixture's teardown, before the geometry, loader installer and
        // materials are released and SDL quits.
        windowManager.pumpEvents(false);
        releaseDefaultGeometry();
        setResourceLoaderInstaller(nullptr);
        defaultMaterials_.reset();
        SDL_Quit();
    }

    /// Lets the X server's own events of a new window (exposure, focus, pointer crossing)
    /// arrive and fire, so that only the test's events follow.
    void settle()
    {
        // Ten rounds of a 20 ms wait, a pump and a 16 ms frame take at least 200 ms of wall time.
        // Handlers for the window's own events therefore run here rather than during the test's
        // checks.
        for (int i = 0; i < 10; ++i) {
            SDL_Delay(20);
            windowManager.pumpEvents(false);
            frame(16);
        }
    }

    void callScript(const char* declaration)
    {
        // GetFunctionByDecl matches the whole declaration and gives null when nothing matches. An
        // ASSERT in a void helper returns only from the helper, and the calling test goes on.
        asIScriptFunction* function = module_->GetFunctionByDecl(declaration);
        ASSERT_NE(function, nullptr) << declaration;
        // Runs with no object and no arguments. On failure the message carries the script
        // exception's text.
        ASSERT_TRUE(host->executeScriptFunction(function, nullptr, nullptr, 0)) << exceptionText();
    }

    // Copies the script String's text, so the result does not depend on the script keeping its
    // String.
    std::string text(const char* name) const { return global<String*>(name)->c_str(); }

    static uint32_t sdlWindowId(Window* window)
    {
        // Assumes the window's handle is a GL4Window. The id lets pushed SDL events name this
        // window.
        return SDL_GetWindowID(static_cast<GL4Window&>(*window->getHandle()).getSdlWindow());
    }

    /// The RGBA bytes of pixel (x, y), counted from the bottom left, of the window's final
    /// target; the renderer has finished its frames.
    static std::array<uint8_t, 4> finalPixel(Window* window, int x, int y)
    {
        auto& handle = static_cast<GL4Window&>(*window->getHandle());
        // The handle's mutex is held for as long as its GL context is current on this thread.
        std::lock_guard<std::mutex> lock(handle.getMutex());
        GL4Context::Scope current(*handle.getContext(), handle.getSdlWindow());
        std::array<uint8_t, 4> pixel{};
        // When the context cannot be made current or there are no targets yet, the pixel stays all
        // zeros, which counts as brightness 0.
        if (!current.isCurrent() || handle.getTargets() == nullptr)
            return pixel;
        handle.getTargets()->bindFinalForReading();
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        // Puts the default framebuffer back as the read target after the one-pixel read.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return pixel;
    }

    std::optional<test::ShippedDefaultMaterials> defaultMaterials_;
};

/// A cube in front of a camera, lit by a point light, in a 64 x 64 window; the cube fills
/// the window's centre.
const char* const CubeScene =
    "Window@ win; Scene@ scene; Camera@ cam; PointLight@ light; Object@ cube;\n"
    "void main(Control@ c) {\n"
    "  OpenGL4Renderer r; c.setRenderer(r);\n"
    "  @win = r.createWindow(64, 64, false); win.open();\n"
    "  @scene = Scene(Partition()); c.addScene(scene);\n"
    "  ObjectFactory f; @cube = f.createCube(); scene.add(cube);\n"
    "  @cam = Camera(60, 1, 0.1f, 100); cam.setPosition(0, -4, 0); scene.add(cam);\n"
    "  Viewport v(0, 0, 64, 64); v.enableClear(BLACK); v.addCamera(0, cam); win.addViewport(v);\n"
    "  @light = PointLight(10); light.color = WHITE; light.setPosition(0, -2.5f, 0.5f);\n"
    "  scene.add(light);\n"
    "}\n";

// Sums red, green and blue, giving 0 to 765; alpha is ignored. For example, (255, 128, 0, 255)
// gives 383.
int brightness(const std::array<uint8_t, 4>& pixel)
{
    return pixel[0] + pixel[1] + pixel[2];
}

TEST_F(ScriptApiDisplay, AScriptedPickReachesItsCallbackWithTheCube)
{
    // The pick at (32, 32) lands on the cube's front face, which faces the camera at y = -4. So
    // the hit point's y lies between -2 and 0. The pick at (2, 2) misses and reaches the callback
    // with a null object.
    std::string code = std::string(CubeScene) +
                       "String@ answers = \"\";\n"
                       "void onPick(Object@ o, Vector3 p, Vector3 n) {\n"
                       "  answers += (o is null ? \"none\" : (o is cube ? \"cube\" : \"other\"));\n"
                       "  answers += \"@\" + String(p.y < 0 && p.y > -2) + \" \"; }\n"
                       "void pick() { win.pick(32, 32, onPick); win.pick(2, 2, onPick); }";
    ASSERT_TRUE(runMain(code.c_str()));
    // One frame after main, so that the window and scene exist on the renderer's side before the
    // picks are asked for.
    frame(16);
    callScript("void pick()");
    EXPECT_EQ(text("answers"), "") << "the renderer answers a frame later";
    // Four more frames give the requests time to be answered. waitRender lets the renderer finish
    // before the globals are read.
    for (int i = 0; i < 4; ++i)
        frame(16);
    control->getRenderer()->waitRender();
    EXPECT_EQ(text("answers"), "cube@true none@false ");
}

TEST_F(ScriptApiDisplay, AScriptLightsACubeInItsWindow)
{
    // darken sets the light's colour to black with alpha 1, so the cube loses the light's
    // contribution.
    std::string code = std::string(CubeScene) + "void darken() { light.color = Color(0.0f, 0.0f, 0.0f, 1.0f); }";
    ASSERT_TRUE(runMain(code.c_str()));
    auto* window = global<Window*>("win");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isOpen());
    // Three frames and then waitRender, so the reads see finished frames. (32, 32) is the cube at
    // the centre, and (1, 1) is the cleared BLACK corner.
    auto draw = [&] {
        for (int i = 0; i < 3; ++i)
            frame(16);
        control->getRenderer()->waitRender();
        return std::pair(finalPixel(window, 32, 32), finalPixel(window, 1, 1));
    };

    auto [lit, background] = draw();
    // The margin of 60 over the background makes the check hold whatever the exact shading.
    EXPECT_GT(brightness(lit), brightness(background) + 60)
        << "cube " << int(lit[0]) << "," << int(lit[1]) << "," << int(lit[2]) << " background " << int(background[0])
        << "," << int(background[1]) << "," << int(background[2]);

    callScript("void darken()");
    auto [unlit, unused] = draw();
    // After darkening, the centre must be more than 60 darker than the lit cube.
    EXPECT_LT(brightness(unlit) + 60, brightness(lit)) << "the cube's brightness is the light's";
}

TEST_F(ScriptApiDisplay, SdlEventsReachScriptHandlersInOrder)
{
    // onMove records only motion with dx == 7, which only the pushed motion event has, so pointer
    // movement from the X server is ignored. onResize is bound to both the window's and the
    // Control's Input, so a second "resize" entry would mean the Control also saw the window
    // event.
    ASSERT_TRUE(runMain("Window@ win; String@ seen = \"\"; String@ all = \"\";\n"
                        "void onDown(qKeyCode k) { seen += \"down\" + String(int(k)) + \" \"; }\n"
                        "void onUp(qKeyCode k) { seen += \"up\" + String(int(k)) + \" \"; }\n"
                        "void onKeys(qKeyCode k, qByte r) { all += String(int(k)) + \" \"; }\n"
                        "void onButton(qMouseCode b, int x, int y) {\n"
                        "  seen += \"btn\" + String(int(b)) + \"@\" + String(x) + \",\" + String(y) + \" \"; }\n"
                        "void onMove(int x, int y, int dx, int dy) {\n"
                        "  if (dx == 7) seen += \"move\" + String(x) + \",\" + String(y) + \" \"; }\n"
                        "void onWheel(int x, int y) { seen += \"wheel\" + String(y) + \" \"; }\n"
                        "void onResize(Window@ w, uint width, uint height) {\n"
                        "  seen += \"resize\" + String(w is win) + String(width) + \"x\" + String(height) + \" \"; }\n"
                        "void clear() { seen = \"\"; all = \"\"; }\n"
                        "void main(Control@ c) {\n"
                        "  OpenGL4Renderer r; c.setRenderer(r);\n"
                        "  @win = r.createWindow(64, 64, false); win.open();\n"
                        "  win.Input.keyDown(QK_q) += onDown; win.Input.keyUp(QK_q) += onUp;\n"
                        "  win.Input.mouseBtnDown(QM_MIDDLE) += onButton; win.Input.mouseMove() += onMove;\n"
                        "  win.Input.mouseWheel() += onWheel; c.Input.keys() += onKeys;\n"
                        "  win.Input.windowResize() += onResize; c.Input.windowResize() += onResize;\n"
                        "}"));
    auto* window = global<Window*>("win");
    ASSERT_NE(window, nullptr);
    // Lets startup events fire first; clear() then empties whatever they recorded.
    settle();
    callScript("void clear()");

    uint32_t id = sdlWindowId(window);
    // Each event starts zeroed, so no field of the previous union member carries over into the
    // next event.
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = id;
    event.key.keysym.sym = SDLK_q;
    // SDL_PushEvent returns 1 when the event was queued.
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    event = SDL_Event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = id;
    event.motion.x = 12;
    event.motion.y = 13;
    event.motion.xrel = 7;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    event = SDL_Event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = id;
    event.button.button = SDL_BUTTON_MIDDLE;
    event.button.x = 20;
    event.button.y = 30;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    event = SDL_Event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = id;
    event.wheel.y = -2;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    event = SDL_Event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = id;
    event.window.event = SDL_WINDOWEVENT_RESIZED;
    event.window.data1 = 80;
    event.window.data2 = 60;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    event = SDL_Event{};
    event.type = SDL_KEYUP;
    event.key.windowID = id;
    event.key.keysym.sym = SDLK_q;
    ASSERT_EQ(SDL_PushEvent(&event), 1);

    // Pumping alone only takes the events in; the script handlers run during the next frame.
    windowManager.pumpEvents(false);
    EXPECT_EQ(text("seen"), "") << "nothing fires before the game job's frame";
    frame(16);
    // The handlers fire in the order the events were pushed. 113 is the key code of SDLK_q, and
    // button 2 is SDL_BUTTON_MIDDLE.
    EXPECT_EQ(text("seen"), "down113 move12,13 btn2@20,30 wheel-2 resizetrue80x60 up113 ")
        << "the Control's Input never sees window events";
    // The resize event also sets the Window's own width.
    EXPECT_EQ(window->get_width(), 80u);
    // Exactly one of the two q events reaches the Control's keys() handler.
    EXPECT_EQ(text("all"), "113 ") << "the Control's Input sees the window's keys too";
}

TEST_F(ScriptApiDisplay, CursorCallsRunOnTheMainThread)
{
    ASSERT_TRUE(runMain("Window@ win;\n"
                        "void hide() { hideMouse(); }\n"
                        "void show() { showMouse(); }\n"
                        "void warp() { win.setCursorPos(5, 6); }\n"
                        "void main(Control@ c) {\n"
                        "  OpenGL4Renderer r; c.setRenderer(r);\n"
                        "  @win = r.createWindow(64, 64, false); win.open();\n"
                        "}"));
    settle();
    // Counts queued SDL_USEREVENTs without taking them off the queue.
    auto pending = [] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT); };
    // The cases below start from a visible cursor.
    ASSERT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    struct Case
    {
        const char* name;
        const char* function;
        int cursorAfter;
    };
    const Case cases[] = {
        {"hide", "void hide()", SDL_DISABLE},
        {"show", "void show()", SDL_ENABLE},
        {"warp", "void warp()", SDL_ENABLE},
    };
    // The cases run in order and share cursor state: show undoes hide, and warp leaves the cursor
    // shown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int before = pending();
        callScript(c.function);
        // Calling from the test leaves exactly one user event queued; the cursor changes only when
        // that event is pumped.
        EXPECT_EQ(pending(), before + 1) << "posted to the main thread, not done by the caller";
        windowManager.pumpEvents(false);
        EXPECT_EQ(pending(), 0);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), c.cursorAfter);
    }
}

TEST_F(ScriptApiDisplay, RenderersAreHeldByTheControlAndReportDisplays)
{
    LogCapture log;
    // main drops its own handle to the renderer, so everything after that line goes through the
    // Control's handle. getDisplay(99) is out of range and gives null.
    bool ran = runMain("String@ answers = \"\";\n"
                       "void main(Control@ c) {\n"
                       "  OpenGL4Renderer@ r = OpenGL4Renderer(); c.setRenderer(r); @r = null;\n"
                       "  Renderer@ held = c.getRenderer(); @held = c.getRenderer();\n"
                       "  answers += String(cast<OpenGL4Renderer>(held) !is null) + \" \";\n"
                       "  held.setDefaultOpaqueMat(Material()); held.setPickingMat(null);\n"
                       "  answers += String(held.getDisplayCount() > 0) + \" \";\n"
                       "  Display@ d = held.getDisplay(0);\n"
                       "  answers += String(d !is null && d.getDisplayModeCount() > 0) + \" \";\n"
                       "  answers += String(d.getCurrentDisplayMode().width > 0) + \" \";\n"
                       "  answers += String(held.getDisplay(99) is null) + \" \";\n"
                       "  c.setRenderer(null); answers += String(c.getRenderer() is null);\n"
                       "}");
    // Taken before the assert, so a failed run shows the log.
    const std::string logged = log.text();
    ASSERT_TRUE(ran) << logged;
    EXPECT_EQ(text("answers"), "true true true true true true");
    const std::string warning =
        "Setting default materials in script is deprecated. Please use config.ini instead. Call ignored";
    // The deprecation warning must appear twice, once each for setDefaultOpaqueMat and
    // setPickingMat. The second search starts just past the first match.
    size_t first = logged.find(warning);
    ASSERT_NE(first, std::string::npos) << logged;
    EXPECT_NE(logged.find(warning, first + 1), std::string::npos) << "once per call";
}

} // namespace
