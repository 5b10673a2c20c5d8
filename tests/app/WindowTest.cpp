/*
 * Checks Window picking, viewport bookkeeping and resizing. pick turns a window point, with y
 * counted down from the top, into one queued request per viewport that contains it, edges
 * included. Each request holds coordinates relative to its viewport. When no viewport contains the
 * point, the callback runs at once with no object. Removing a viewport moves the last one into its
 * slot. Resizing stores zero as one pixel and passes the stored size to the handle.
 */
#include "AppFakes.h"

#include "app/Viewport.h"
#include "app/Window.h"
#include "core/Error.h"
#include "core/SharedPtr.h"
#include "scene/Object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qalder;

namespace {

/// A window with viewports side by side: A (0, 0, 100, 50) and B (100, 0, 100, 50), and C
/// (50, 25, 100, 50) over both.
class WindowViewports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Added in this order, so the indices are A = 0, B = 1 and C = 2.
        for (SharedPtr<Viewport>* viewport : {&a_, &b_, &c_})
            window_->addViewport(*viewport);
    }

    /// Picks and returns the calls the callback got at once.
    std::vector<std::string> pick(uint32_t x, uint32_t y)
    {
        // Records whether an object was given, position.x and normal.y. Queued requests do not
        // call back here, so only the calls made at once are returned.
        std::vector<std::string> calls;
        window_->pick(x, y, [&calls](const SharedPtr<Object>& object, const Vector3& position, const Vector3& normal) {
            calls.push_back(std::string(object ? "object" : "none") + " " + std::to_string(position.x) + " " +
                            std::to_string(normal.y));
        });
        return calls;
    }

    uint32_t queuedFor(const SharedPtr<Viewport>& viewport)
    {
        // find returns count() when the viewport has no entry. That case counts as zero queued
        // requests.
        Window::PickingMap& map = window_->getPickingRequests();
        uint32_t index = map.find(viewport);
        return index == map.count() ? 0 : map.valueAt(index).count();
    }

    SharedPtr<Window> window_{new Window(200, 100, false)};
    SharedPtr<Viewport> a_{new Viewport(0, 0, 100, 50)};
    SharedPtr<Viewport> b_{new Viewport(100, 0, 100, 50)};
    SharedPtr<Viewport> c_{new Viewport(50, 25, 100, 50)};
};

} // namespace

TEST_F(WindowViewports, PickQueuesOneRequestPerViewportContainingThePointEdgesIncluded)
{
    struct Case
    {
        const char* name;
        uint32_t x, y;
        uint32_t a, b, c;
    };
    const Case cases[] = {
        // y counts down from the window's top, the viewports' y up from its bottom.
        {"inside A only", 10, 90, 1, 0, 0},
        {"near the top, above A", 10, 10, 0, 0, 0},
        {"shared edge of A and B, in C", 100, 70, 1, 1, 1},
        {"top edge of C", 60, 25, 0, 0, 1},
        {"one above C", 60, 24, 0, 0, 0},
        {"right edge of B on the bottom row", 200, 100, 0, 1, 0},
        {"below the window", 10, 101, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_->getPickingRequests().clear();
        std::vector<std::string> immediate = pick(c.x, c.y);
        EXPECT_EQ(queuedFor(a_), c.a);
        EXPECT_EQ(queuedFor(b_), c.b);
        EXPECT_EQ(queuedFor(c_), c.c);
        bool none = c.a + c.b + c.c == 0;
        // With no viewport under the point, the callback runs at once with an empty object,
        // position x 0 and normal y 1.
        EXPECT_EQ(immediate, none ? std::vector<std::string>{"none 0.000000 1.000000"} : std::vector<std::string>{});
    }
}

TEST_F(WindowViewports, QueuedRequestHoldsThePointRelativeToItsViewport)
{
    // The point lies in C only, since its y from the bottom is 60, above A. In C, x = 75 - 50 = 25
    // and y = 100 - 40 - 25 = 35. Normalised, 25 / 100 * 2 - 1 = -0.5 and 35 / 50 * 2 - 1 = 0.4.
    pick(75, 40);
    Window::PickingMap& map = window_->getPickingRequests();
    const PickingRequest& request = map.valueAt(map.find(c_))[0];
    EXPECT_EQ(request.x, 25);
    EXPECT_EQ(request.y, 35) << "up from the viewport's bottom edge: window height - picked y - viewport y";
    EXPECT_FLOAT_EQ(request.normalisedX, -0.5f);
    EXPECT_FLOAT_EQ(request.normalisedY, 0.4f);
    EXPECT_TRUE(request.rays.isEmpty());
    EXPECT_FALSE(request.resultObject);
    EXPECT_EQ(request.resultNormal.y, 1.0f);

    int calls = 0;
    window_->getPickingRequests().clear();
    // A fresh pick after clearing the map queues a new request, and calling its stored callback by
    // hand reaches this lambda.
    window_->pick(75, 40, [&calls](const SharedPtr<Object>&, const Vector3&, const Vector3&) { ++calls; });
    (*map.valueAt(map.find(c_))[0].callback)(SharedPtr<Object>(), Vector3(), Vector3());
    EXPECT_EQ(calls, 1) << "the queued request calls the script's callback";
}

TEST_F(WindowViewports, EmptyViewportEntryIsFatalForPick)
{
    window_->addViewport(SharedPtr<Viewport>());
    // An empty viewport handle among the window's viewports makes pick throw instead of skipping
    // it.
    EXPECT_THROW(pick(10, 10), QalderException);
}

TEST_F(WindowViewports, RemovalMovesTheLastViewportIntoTheGap)
{
    // A was at index 0, so C, the last entry, moves into slot 0, leaving [C, B].
    window_->removeViewport(a_.get());
    EXPECT_EQ(window_->getViewport(0), c_.get());
    EXPECT_EQ(window_->getViewport(1), b_.get());
    EXPECT_EQ(window_->getViewport(2), nullptr) << "an index equal to the count is null";

    window_->removeViewport(5);
    window_->removeViewport(a_.get());
    EXPECT_EQ(window_->getViewports().count(), 2u) << "unknown index or viewport changes nothing";

    // addViewport returns the new entry's index, here 2, even for an empty handle.
    EXPECT_EQ(window_->addViewport(SharedPtr<Viewport>()), 2u);
    EXPECT_EQ(window_->getViewport(2), nullptr);
    // A null viewport matches the empty entry, so the count returns to 2.
    window_->removeViewport(static_cast<const Viewport*>(nullptr));
    EXPECT_EQ(window_->getViewports().count(), 2u) << "null finds the empty entry";
}

// onResize stores a zero dimension as 1 and passes the stored size to the handle.
TEST(Window, ResizeToZeroCountsAsOnePixel)
{
    struct Case
    {
        const char* name;
        uint32_t width, height;
        std::string stored;
    };
    const Case cases[] = {
        {"zero width", 0, 80, "1x80"},
        {"zero height", 120, 0, "120x1"},
        {"minimised", 0, 0, "1x1"},
        {"normal", 320, 240, "320x240"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace platform;
        SharedPtr<Window> window(new Window(64, 48, false));
        // The fake handle records each framebuffer resize in the platform trace as "framebuffers
        // WxH".
        window->setHandle(SharedPtr<WindowHandle>(new FakeWindowHandle(platform)));
        window->onResize(c.width, c.height);
        EXPECT_EQ(std::to_string(window->get_width()) + "x" + std::to_string(window->get_height()), c.stored);
        EXPECT_EQ(platform, Trace{"framebuffers " + c.stored}) << "the framebuffers follow the stored size";
    }
}
