/*
 * Runs a game loop on a pool job that opens, resizes, changes vsync on, closes and reopens windows
 * while a renderer draws each frame on the same pool one frame behind, so window changes overlap a
 * render job that may still be drawing. The main thread only pumps window events until the game
 * job ends, since windows are made and destroyed there. The game job records its findings in a
 * GameResult instead of asserting, and the main thread checks them afterwards: no failures, 24
 * frames, each window's corner in its clear colour, one GL context and no logged error.
 */
#include "GLWindowFixture.h"

#include "app/Renderer.h"
#include "app/WindowManager.h"
#include "core/ThreadPool.h"

#include "tests/support/LogCapture.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace qalder;

using qalder::test::LogCapture;

namespace {

/// Draws each frame one frame behind the game on the global pool, as the deferred renderer
/// does: the game snapshots its windows into a frame, waits for the last render job and
/// starts one for the new frame. The job clears each open window's viewports and reads back
/// the colour at the first viewport's corner.
class TestRenderer : public Renderer
{
public:
    // A viewport's rectangle and clear colour, copied in render() so the job draws what the game
    // had when the frame was taken, not what it changes later.
    struct Clear
    {
        int32_t x, y, width, height;
        Color colour;
    };
    // One window's share of a frame; corner is filled by the job with four RGBA bytes, or stays
    // empty when the window has no viewports or no targets.
    struct Record
    {
        SharedPtr<WindowHandle> handle;
        uint32_t width, height;
        std::vector<Clear> clears;
        std::vector<uint8_t> corner;
    };
    struct Frame
    {
        TestRenderer* renderer;
        std::vector<Record> records;
    };

    // The device is held by reference and must outlive the renderer.
    explicit TestRenderer(GL4Device& device) : device_(device) {}
    ~TestRenderer() override { waitRender(); }

    // Snapshots every window first, while the previous job may still be drawing, and only then
    // waits. The previous frame moves to last_ and the new one becomes current_.
    void render() override
    {
        auto frame = std::make_unique<Frame>();
        frame->renderer = this;
        for (const SharedPtr<Window>& window : windows) {
            Record record{window->getHandle(), window->get_width(), window->get_height(), {}, {}};
            for (const SharedPtr<Viewport>& viewport : window->getViewports())
                record.clears.push_back({int32_t(viewport->x), int32_t(viewport->y), int32_t(viewport->width),
                                         int32_t(viewport->height), viewport->getClearColor()});
            frame->records.push_back(std::move(record));
        }
        // The wait must come before current_ is moved, because the running job still reads the
        // Frame that current_ points to.
        waitRender();
        last_ = std::move(current_);
        current_ = std::move(frame);
        // The job gets a raw pointer into current_. It stays valid because the next render() or
        // releaseFrames() waits before replacing or freeing that Frame.
        globalThreadPool.submit(&group_, Job::create(&TestRenderer::draw, current_.get()));
        ++frames;
    }
    void waitRender() override { globalThreadPool.wait(&group_); }
    void flushCache() override {}
    Window* createWindow(uint32_t, uint32_t, bool) override { return nullptr; }
    /// Waits for the last frame and lets go of its windows, which hold this renderer.
    void releaseFrames() override
    {
        waitRender();
        // The Records' handles hold the renderer, so dropping both frames here lets the renderer
        // be freed.
        current_.reset();
        last_.reset();
    }

    /// The record of the last frame drawn, once waitRender has returned.
    const std::vector<Record>& drawn() const { return current_->records; }

    std::vector<SharedPtr<Window>> windows;
    int frames = 0;

private:
    // Runs on a pool worker. A handle whose window is closed fails beginFrame and is skipped. Any
    // other handle gets a black clear of the whole window, then one clear per viewport, in order.
    static void draw(void* data, uint64_t, void**, TaskGroup*)
    {
        auto* frame = static_cast<Frame*>(data);
        GL4Device& device = frame->renderer->device_;
        for (Record& record : frame->records) {
            auto& handle = static_cast<GL4Window&>(*record.handle);
            if (!device.beginFrame(handle))
                continue;
            device.bindLightTarget(handle);
            device.setViewport(0, 0, int32_t(record.width), int32_t(record.height));
            device.clearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
            for (const Clear& clear : record.clears) {
                device.setViewport(clear.x, clear.y, clear.width, clear.height);
                device.clearColor(clear.colour);
            }
            // The corner is read at the first viewport's (x, y) after every clear, before present,
            // while the frame still holds the context.
            if (!record.clears.empty() && handle.getTargets() != nullptr) {
                record.corner.resize(4);
                handle.getTargets()->bindFinalForReading();
                const Clear& first = record.clears.front();
                glReadPixels(first.x, first.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, record.corner.data());
            }
            // Presents at the size that was snapshotted, not the window's current size, which the
            // game may already have changed.
            device.present(handle, record.width, record.height);
        }
    }

    GL4Device& device_;
    TaskGroup group_;
    std::unique_ptr<Frame> current_;
    std::unique_ptr<Frame> last_;
};

using GL4WindowDisplayConcurrency = GLWindowFixture;

/// What the game job saw, checked on the main thread afterwards.
struct GameResult
{
    std::vector<std::string> failures;
    std::vector<std::vector<uint8_t>> corners;
    int frames = 0;
};

// Lets the game job collect failure messages, which the main thread compares with an empty list
// once the job has been waited for.
void expect(GameResult& result, bool condition, const char* what)
{
    if (!condition)
        result.failures.push_back(what);
}

} // namespace

TEST_F(GL4WindowDisplayConcurrency, WindowsOpenResizeAndCloseWhileTheRenderJobDraws)
{
    GameResult result;
    GL4Device& device = *device_;
    std::function<void()> game = [&result, &device] {
        auto* renderer = new TestRenderer(device);
        SharedPtr<Renderer> keep(renderer);
        // Each window gets one viewport covering its bottom-left quarter. For 64 x 48 that is 32 x
        // 24 at (0, 0), so the corner pixel (0, 0) lies inside it.
        auto make = [&](uint32_t w, uint32_t h, const Color& colour) {
            SharedPtr<Window> window(new Window(w, h, false));
            device.createWindowHandle(window.get(), renderer);
            SharedPtr<Viewport> viewport(new Viewport(0, 0, w / 2, h / 2));
            viewport->enableClear(colour);
            window->addViewport(viewport);
            renderer->windows.push_back(window);
            return window;
        };
        SharedPtr<Window> a = make(64, 48, Color(1.0f, 0.0f, 0.0f, 1.0f));
        a->open();
        SharedPtr<Window> b;
        // Window b is opened at frame 3, a is resized at 6, b's vsync is set at 9, a is closed at
        // 12 and reopened at 15. Both are open for the last eight frames.
        for (int frame = 0; frame < 24; ++frame) {
            // Each change lands while the previous frame's render job may still be drawing.
            if (frame == 3) {
                b = make(32, 32, Color(0.0f, 1.0f, 0.0f, 1.0f));
                b->open();
            }
            if (frame == 6)
                a->onResize(40, 30);
            if (frame == 9)
                b->set_VSync(true);
            if (frame == 12)
                a->close();
            if (frame == 15)
                a->open();
            windowManager.dispatchInput();
            renderer->render();
        }
        // After this wait, drawn() gives frame 23's records. They come in push order, a then b, so
        // the expected corners are a's red and then b's green.
        renderer->waitRender();
        for (const TestRenderer::Record& record : renderer->drawn())
            result.corners.push_back(record.corner);
        expect(result, a->isOpen() && b->isOpen(), "both windows open at the end");
        result.frames = renderer->frames;
        // Windows are closed and dropped before releaseFrames, which releases the handles still
        // held by the frames. `keep` frees the renderer when the lambda returns.
        a->close();
        b->close();
        renderer->windows.clear();
        renderer->releaseFrames();
    };

    LogCapture log;
    TaskGroup gameGroup;
    // The job runs the std::function through a pointer to `game`, which stays alive on this stack
    // until the wait below.
    Job* job = Job::create([](void* data, uint64_t, void**,
                              TaskGroup*) { (*static_cast<std::function<void()>*>(data))(); },
                           &game);
    globalThreadPool.submit(&gameGroup, job);
    // The main thread pumps meanwhile: windows are made and destroyed here.
    while (gameGroup.getPending() != 0)
        windowManager.pumpEvents(true, 5);
    globalThreadPool.wait(&gameGroup);

    EXPECT_EQ(result.failures, std::vector<std::string>{});
    EXPECT_EQ(result.frames, 24);
    const std::vector<std::vector<uint8_t>> expected = {{255, 0, 0, 255}, {0, 255, 0, 255}};
    EXPECT_EQ(result.corners, expected) << "each window's viewport cleared to its colour";
    // Every window, including a after reopening, shares the one context.
    EXPECT_EQ(contextsCreated_, 1);
    const std::string& text = log.text();
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
}
