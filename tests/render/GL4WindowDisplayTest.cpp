/*
 * Checks GL4 windows against a real display through GLWindowFixture: their sizes and targets,
 * viewport clears read back as bytes, how opening interacts with a render job or a frame in
 * progress, queued resizes, closing and reopening, shutdown, refused windows and swap intervals,
 * and several device calls made inside a frame. Each device test opens a window, starts a frame
 * with beginFrame, reads results while the frame holds the context, and ends with present, which
 * releases the context. The last test runs the engine as its own process with a script that quits
 * while a window is still open.
 */
#include "GLWindowFixture.h"

#include "app/Renderer.h"
#include "app/WindowManager.h"
#include "core/Error.h"
#include "core/Log.h"
#include "math/Matrix4x4.h"

#include "tests/support/LogCapture.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <GL/glew.h>
#include <SDL.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace qalder;

using qalder::test::LogCapture;

namespace {

using GL4WindowDisplay = GLWindowFixture;

/// Counts the waits for its render job; there is never one running.
class WaitCountingRenderer : public Renderer
{
public:
    // Never starts a job; only waitRender calls are counted, which shows whether opening a window
    // waited for the render job.
    void render() override {}
    void waitRender() override { ++waits; }
    void releaseFrames() override {}
    void flushCache() override {}
    Window* createWindow(uint32_t, uint32_t, bool) override { return nullptr; }
    int waits = 0;
};

using Rgba = std::vector<uint8_t>;
// Byte forms of the clear colours as they are read back; greyColour is built from the same 64/255
// bytes so a grey pixel compares equal to `grey`.
const Rgba grey{64, 64, 64, 255};
const Rgba red{255, 0, 0, 255};
const Rgba green{0, 255, 0, 255};
const Color greyColour(uint8_t(64), uint8_t(64), uint8_t(64), uint8_t(255));

} // namespace

TEST_F(GL4WindowDisplay, OpensAtTheRequestedSizeAndReportsIt)
{
    SharedPtr<Window> window = makeWindow(160, 120);
    EXPECT_FALSE(window->isOpen());
    window->open();
    ASSERT_TRUE(window->isOpen());

    int w = 0, h = 0;
    // Checks the size SDL reports for the platform window as well as the size the engine window
    // reports.
    SDL_GetWindowSize(gl4(window).getSdlWindow(), &w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(window->get_width(), 160u);
    EXPECT_EQ(window->get_height(), 120u);
    EXPECT_EQ(window->getDisplayIndex(), 0u);
    EXPECT_NE(SDL_GetWindowFlags(gl4(window).getSdlWindow()) & SDL_WINDOW_RESIZABLE, 0u) << "windowed: resizable";
    EXPECT_EQ(windowManager.findWindow(SDL_GetWindowID(gl4(window).getSdlWindow())).get(), window.get())
        << "the main thread's pump finds the engine window of its events";
    EXPECT_EQ(contextsCreated_, 1);
    ASSERT_NE(targets(window), nullptr);
    EXPECT_TRUE(targets(window)->complete);
    EXPECT_EQ(targets(window)->width, 160u);
    EXPECT_EQ(targets(window)->height, 120u);
    EXPECT_FALSE(device_->getContext()->isHeldHere()) << "the opener lets the context go";

    // Opening twice still leaves a single set of targets.
    window->open();
    EXPECT_EQ(TestTargets::live, 1) << "opening an open window changes nothing";
}

TEST_F(GL4WindowDisplay, ViewportsClearTheirOwnRectangles)
{
    struct Case
    {
        const char* name;
        Viewport first, second;
        // A pixel inside each viewport, one on the far edge of the first, one outside both.
        unsigned inFirst[2], inSecond[2], firstEdge[2], outside[2];
    };
    // The target is 64 x 48; rectangles from the bottom left, as GL has them.
    Case cases[] = {
        {"side by side", Viewport(0, 0, 32, 40), Viewport(32, 0, 32, 40), {5, 5}, {40, 5}, {31, 39}, {10, 45}},
        {"stacked", Viewport(0, 0, 64, 24), Viewport(0, 24, 64, 20), {5, 5}, {5, 30}, {63, 23}, {10, 46}},
    };
    // Each case uses its own 64 x 48 window. In "side by side" the first viewport covers x 0..31
    // and y 0..39, so (31, 39) is its far corner and (10, 45), above y 39, is touched only by the
    // grey clear. In "stacked" the first covers y 0..23 and the second y 24..43, so (10, 46) is
    // outside both.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPtr<Window> window = makeWindow(64, 48);
        window->open();
        SharedPtr<Viewport> first(new Viewport(c.first.x, c.first.y, c.first.width, c.first.height));
        SharedPtr<Viewport> second(new Viewport(c.second.x, c.second.y, c.second.width, c.second.height));
        first->enableClear(Color(1.0f, 0.0f, 0.0f, 1.0f));
        second->enableClear(Color(0.0f, 1.0f, 0.0f, 1.0f));
        window->addViewport(first);
        window->addViewport(second);

        LogCapture log;
        ASSERT_TRUE(device_->beginFrame(gl4(window)));
        clearViewports(window, greyColour);
        // Reads before present, since present lets the context go.
        std::vector<uint8_t> pixels = targets(window)->readFinal();
        device_->present(gl4(window), 64, 48);
        EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();

        EXPECT_EQ(pixelAt(pixels, 64, c.inFirst[0], c.inFirst[1]), red);
        EXPECT_EQ(pixelAt(pixels, 64, c.firstEdge[0], c.firstEdge[1]), red);
        EXPECT_EQ(pixelAt(pixels, 64, c.inSecond[0], c.inSecond[1]), green);
        EXPECT_EQ(pixelAt(pixels, 64, c.outside[0], c.outside[1]), grey);
        window.reset();
    }
}

TEST_F(GL4WindowDisplay, OpeningWaitsForTheRenderJobExceptOnTheDrawingThread)
{
    auto* renderer = new WaitCountingRenderer();
    SharedPtr<Renderer> keep(renderer);
    SharedPtr<Window> drawn = makeWindow(64, 48, renderer);
    drawn->open();
    // Opening from outside any frame waits exactly once.
    EXPECT_EQ(renderer->waits, 1) << "the render job may hold the context: it finishes first";

    // Opened from inside a frame, as work run by the render worker would: waiting would be
    // waiting for itself, and the frame's window must be current again afterwards.
    SharedPtr<Viewport> viewport(new Viewport(0, 0, 64, 48));
    viewport->enableClear(Color(1.0f, 0.0f, 0.0f, 1.0f));
    drawn->addViewport(viewport);
    ASSERT_TRUE(device_->beginFrame(gl4(drawn)));
    SharedPtr<Window> opened = makeWindow(32, 32, renderer);
    // Opening while this thread holds drawn's frame: the count stays at 1, and the frame's window
    // is still current afterwards.
    opened->open();
    EXPECT_EQ(renderer->waits, 1);
    EXPECT_TRUE(opened->isOpen());
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), gl4(drawn).getSdlWindow());
    clearViewports(drawn, greyColour);
    std::vector<uint8_t> pixels = targets(drawn)->readFinal();
    device_->present(gl4(drawn), 64, 48);
    // (10, 10) lies inside the single viewport, which covers the whole 64 x 48 window.
    EXPECT_EQ(pixelAt(pixels, 64, 10, 10), red);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr) << "present lets the context go";
}

TEST_F(GL4WindowDisplay, ResizeRebuildsTheTargetsAtTheNextFrameWithTheLatestSize)
{
    SharedPtr<Window> window = makeWindow(64, 48);
    window->open();
    int madeAtOpen = TestTargets::made;

    // Two resizes are queued. The first has width 0, the second height 0, and the latest gives 80
    // x 0, which is built as 80 x 1.
    window->onResize(0, 30);
    window->onResize(80, 0);
    EXPECT_EQ(targets(window)->width, 64u) << "nothing is rebuilt before the frame";
    ASSERT_TRUE(device_->beginFrame(gl4(window)));
    EXPECT_EQ(TestTargets::made - madeAtOpen, 2) << "each queued rebuild runs";
    int w = 0, h = 0;
    targets(window)->textureSize(w, h);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 1) << "a zero height counts as one pixel";
    EXPECT_TRUE(targets(window)->complete);
    device_->present(gl4(window), 80, 1);
    EXPECT_EQ(TestTargets::live, 1);
}

TEST_F(GL4WindowDisplay, CloseReleasesTheTargetsAndReopeningKeepsTheContext)
{
    SharedPtr<Window> window = makeWindow(64, 48);
    SharedPtr<Window> other = makeWindow(32, 32);
    // Closing a window that was never opened.
    gl4(window).close();
    EXPECT_TRUE(gl4(window).getMutex().try_lock()) << "closing a window never opened takes no lock";
    gl4(window).getMutex().unlock();

    EXPECT_FALSE(windowManager.hasOpenWindows());
    window->open();
    other->open();
    EXPECT_EQ(contextsCreated_, 1) << "a second window shares the first one's context";
    uint32_t firstId = SDL_GetWindowID(gl4(window).getSdlWindow());
    window->close();
    EXPECT_TRUE(windowManager.hasOpenWindows()) << "the other is still open";
    EXPECT_FALSE(window->isOpen());
    EXPECT_EQ(targets(window), nullptr);
    EXPECT_EQ(TestTargets::live, 1) << "only the other window's";
    // Once closed, the window's old SDL id no longer leads back to it.
    EXPECT_FALSE(windowManager.findWindow(firstId));
    {
        LogCapture closedLog;
        // A closed window reports display 0 and logs an error rather than throwing.
        EXPECT_EQ(window->getDisplayIndex(), 0u);
        EXPECT_NE(closedLog.text().find("ERROR - Failed to get Window display index: "), std::string::npos)
            << closedLog.text();
    }

    LogCapture log;
    // A frame of a closed window is refused without logging anything.
    EXPECT_FALSE(device_->beginFrame(gl4(window)));
    EXPECT_TRUE(gl4(window).getMutex().try_lock()) << "a frame of a closed window leaves the lock free";
    gl4(window).getMutex().unlock();
    EXPECT_EQ(log.text(), "");

    // A resize while closed is used when the window reopens, so the new targets are 50 x 40.
    window->onResize(50, 40);
    window->open();
    ASSERT_TRUE(window->isOpen());
    EXPECT_NE(SDL_GetWindowID(gl4(window).getSdlWindow()), firstId);
    EXPECT_EQ(contextsCreated_, 1);
    EXPECT_EQ(targets(window)->width, 50u) << "new targets of the current size";
    EXPECT_EQ(targets(window)->height, 40u);
    // The other window still draws while this one has been closed and reopened.
    ASSERT_TRUE(device_->beginFrame(gl4(other)));
    device_->present(gl4(other), 32, 32);

    window->close();
    other->close();
    // A second close of an already closed window is allowed.
    other->close();
    EXPECT_FALSE(windowManager.hasOpenWindows()) << "frames of a game without windows are paced";
}

TEST_F(GL4WindowDisplay, ShutdownReleasesEverythingWithoutGLErrors)
{
    LogCapture log;
    {
        SharedPtr<Window> first = makeWindow(64, 48);
        SharedPtr<Window> second = makeWindow(32, 24);
        first->open();
        second->open();
        for (const SharedPtr<Window>& window : {first, second}) {
            ASSERT_TRUE(device_->beginFrame(gl4(window)));
            clearViewports(window, greyColour);
            device_->present(gl4(window), window->get_width(), window->get_height());
        }
        // A dying window closes its platform window, which frees its targets.
    }
    EXPECT_EQ(TestTargets::live, 0);
    // The windows died at the end of the block, so dropping the device leaves the last reference
    // to the context.
    device_.reset();
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Deleted context!"), std::string::npos) << "the last reference deletes the context";
}

TEST_F(GL4WindowDisplay, FailedSdlWindowReachesTheOpenerAndFreesIt)
{
    // SDL refuses windows above 16384 pixels.
    SharedPtr<Window> window = makeWindow(20000, 20000);
    LogCapture log;
    // The same failing open is made first on the main thread, then from another thread below.
    EXPECT_THROW(window->open(), QalderException) << "on the main thread";

    std::atomic<bool> done{false};
    std::string caught;
    // The opener thread can only finish if the main thread's pump handles its request; the loop
    // below pumps until done is set.
    std::thread opener([&] {
        try {
            window->open();
        } catch (const QalderException& error) {
            caught = error.what();
        }
        done = true;
    });
    // The main thread pumps meanwhile, as the engine's does; the opener must be released.
    while (!done)
        windowManager.pumpEvents(true, 5);
    opener.join();
    EXPECT_EQ(caught, "Failed to create SDL window");
    EXPECT_FALSE(window->isOpen());
    // No context is made when the SDL window cannot be made.
    EXPECT_EQ(contextsCreated_, 0);
    EXPECT_NE(log.text().find("ERROR - Failed to create SDL window"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("ERROR - GL4Window: Window is too large"), std::string::npos) << log.text();
}

TEST_F(GL4WindowDisplay, RefusedSwapIntervalOnlyWarns)
{
    // No context is current on this thread, so SDL refuses any interval.
    LogCapture log;
    // Called with no current context, so SDL refuses the interval; the result is only a warning.
    EXPECT_NO_THROW(GL4Window::applySwapInterval(true));
    EXPECT_NE(log.text().find("WARNING - GL4Window: Couldn't set the swap interval: "), std::string::npos)
        << log.text();

    // From a thread without the context the change waits for the window's next frame, where
    // it takes effect or (as under Xvfb, which has no swap control) warns.
    SharedPtr<Window> window = makeWindow(32, 32);
    window->open();
    LogCapture frameLog;
    window->set_VSync(true);
    EXPECT_EQ(frameLog.text(), "") << "nothing happens outside the frame";
    LogCapture inFrameLog;
    ASSERT_TRUE(device_->beginFrame(gl4(window)));
    // The interval is read while the frame's context is current; Xvfb may leave it unchanged, and
    // the log check below accepts a warning in that case.
    bool applied = SDL_GL_GetSwapInterval() == 1;
    device_->present(gl4(window), 32, 32);
    const std::string& text = inFrameLog.text();
    EXPECT_TRUE(applied || text.find("WARNING - GL4Window: Couldn't set the swap interval: ") != std::string::npos)
        << text;
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
}

TEST_F(GL4WindowDisplay, ReadObjectIdReturnsTheIdAndTheSecondWordsBits)
{
    SharedPtr<Window> window = makeWindow(16, 16);
    window->open();
    ASSERT_TRUE(device_->beginFrame(gl4(window)));
    device_->bindIdTarget(gl4(window), false);
    float quarter = 0.25f;
    // The first word is the id, 5. The second carries the bit pattern of 0.25f, copied in with
    // memcpy. The clear writes these words to every pixel, so (3, 7) reads them back.
    GLuint words[4] = {5, 0, 0, 0};
    std::memcpy(&words[1], &quarter, sizeof(float));
    device_->setViewport(0, 0, 16, 16);
    glClearBufferuiv(GL_COLOR, 0, words);
    // The id target is bound a second time, with true, before readObjectId reads from it.
    device_->bindIdTarget(gl4(window), true);
    float second = 0.0f;
    EXPECT_EQ(device_->readObjectId(3, 7, &second), 5u);
    EXPECT_EQ(second, 0.25f);
    device_->present(gl4(window), 16, 16);
}

TEST_F(GL4WindowDisplay, SkinMatricesOverwriteOnlyTheirShareOfTheUniformBuffer)
{
    SharedPtr<Window> window = makeWindow(16, 16);
    window->open();
    ASSERT_TRUE(device_->beginFrame(gl4(window)));
    ASSERT_NE(device_->getUniformBuffer(), 0u);
    // 32 floats are 128 bytes, written as 0..31 at the start of the device's uniform buffer.
    std::vector<float> camera(32);
    for (size_t i = 0; i < camera.size(); ++i)
        camera[i] = float(i);
    glBindBuffer(GL_UNIFORM_BUFFER, device_->getUniformBuffer());
    glBufferSubData(GL_UNIFORM_BUFFER, 0, 128, camera.data());

    Matrix4x4 skin;
    for (int i = 0; i < 16; ++i)
        skin[i] = 100.0f + float(i);
    // One 4 x 4 matrix is 16 floats (64 bytes). The read-back shows it at offset 0, while floats
    // 16..31 keep their earlier values.
    device_->uploadSkinMatrices(&skin, 1);
    std::vector<float> read(32);
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, 128, read.data());
    device_->present(gl4(window), 16, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read[size_t(i)], 100.0f + float(i));
    for (size_t i = 16; i < 32; ++i)
        EXPECT_EQ(read[i], camera[i]) << "the projection stays";
}

TEST_F(GL4WindowDisplay, GLErrorsAreLoggedWithTheCallInDebugBuilds)
{
    SharedPtr<Window> window = makeWindow(16, 16);
    window->open();
    LogCapture log;
    ASSERT_TRUE(device_->beginFrame(gl4(window)));
    // A negative size makes glViewport raise GL_INVALID_VALUE, which shows up in the log once the
    // frame ends; only debug builds also name the failing call.
    device_->setViewport(0, 0, -1, -1);
    device_->present(gl4(window), 16, 16);
    const std::string& text = log.text();
    EXPECT_NE(text.find("OpenGL: Invalid value found"), std::string::npos) << text;
#ifndef NDEBUG
    EXPECT_NE(text.find("glViewport(x, y, width, height)"), std::string::npos) << text;
#endif
}

TEST_F(GL4WindowDisplay, DeferredTargetsServeTheFrameWhenNoOtherMakerIsInstalled)
{
    // With no other maker installed, the window's targets are of type GLDeferredTargets, which the
    // cast below checks.
    setGLWindowTargetsMaker(nullptr);
    SharedPtr<Window> window = makeWindow(64, 48);
    window->open();
    auto* deferred = dynamic_cast<GLDeferredTargets*>(gl4(window).getTargets());
    ASSERT_NE(deferred, nullptr);
    SharedPtr<Viewport> viewport(new Viewport(16, 8, 32, 16));
    viewport->enableClear(Color(0.0f, 1.0f, 0.0f, 1.0f));
    window->addViewport(viewport);

    LogCapture log;
    ASSERT_TRUE(device_->beginFrame(gl4(window)));
    device_->bindGBuffer(gl4(window));
    device_->bindGBufferTextures(gl4(window));
    clearViewports(window, greyColour);
    std::vector<uint8_t> pixels(64 * 48 * 4);
    deferred->bindFinalForReading();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    device_->present(gl4(window), 64, 48);
    EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
    // The viewport spans x 16..47 and y 8..23, so (20, 10) is green and (2, 2) is only covered by
    // the grey clear.
    EXPECT_EQ(pixelAt(pixels, 64, 20, 10), green);
    EXPECT_EQ(pixelAt(pixels, 64, 2, 2), grey);
    window.reset();
}

TEST(GL4WindowGameDisplay, AGameThatQuitsHoldingItsOpenWindowEndsCleanly)
{
    // The script's objects outlive the game, so SDL shuts down under a window still open:
    // the sanitizer build's leak check at exit sees whatever only that window kept.
    test::TempDir game("qalder-held-window");
    namespace fs = std::filesystem;
    // The game folder gets the demo's materials, shaders and config, plus a script that opens a
    // window, echoes its state and quits with the window still referenced by a global handle.
    for (const char* part : {"Materials", "Shaders", "config.ini"})
        fs::copy(fs::path(QALDER_SOURCE_DIR) / "demo" / part, game.path() / part, fs::copy_options::recursive);
    fs::create_directory(game.path() / "Scripts");
    std::ofstream(game.path() / "Scripts" / "main.as") << R"(
Window@ win;
void main(Control@ c)
{
    OpenGL4Renderer renderer;
    c.setRenderer(renderer);
    @win = renderer.createWindow(64, 48, false);
    win.open();
    echo(win.isOpen() ? "window open" : "window closed");
    c.quit();
}
)";
    // Runs the engine on the x11 video driver, with OpenAL Soft's null audio driver.
    test::QalderProcess qalder(game.path(), {{"SDL_VIDEODRIVER", "x11"}, {"ALSOFT_DRIVERS", "null"}});
    // A zero exit code and the echoed "window open" show the window really opened and the process
    // still ended cleanly.
    EXPECT_EQ(qalder.waitForExit(), 0) << qalder.standardError() << qalder.log();
    EXPECT_NE(qalder.log().find("window open"), std::string::npos) << qalder.log();
}
