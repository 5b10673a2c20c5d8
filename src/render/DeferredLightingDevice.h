// The renderer that joins both sides: render() runs on the game thread and collects through the
// game side, then hands the state to a render job that draws it through the render-job side.

#pragma once

#include "app/Renderer.h"
#include "core/Array.h"
#include "core/SharedPtr.h"
#include "core/TaskGroup.h"
#include "render/backend/RenderJob.h"
#include "render/frame/DrawingState.h"
#include "render/frame/RenderRecords.h"
#include "render/frontend/DefaultMaterials.h"
#include "render/frontend/FrameExtraction.h"
#include "render/gl/GL4Device.h"

#include <cstdint>

namespace qalder {

class Collector;
class Color;
class Material;
class Surface;
class Window;

namespace test {
struct DeferredLightingDeviceAccess;
}

/// The deferred renderer ("OpenGL4Renderer"): draws one frame behind the game. Each render
/// snapshots every open window into one DrawingState while the render job of the previous
/// frame draws the other; the game thread never touches OpenGL.
class DeferredLightingDevice : public Renderer
{
public:
    /// Loads the default materials named by the engine configuration.
    DeferredLightingDevice();
    /// Waits for a render job still running first.
    ~DeferredLightingDevice() override;

    DeferredLightingDevice(const DeferredLightingDevice&) = delete;
    DeferredLightingDevice& operator=(const DeferredLightingDevice&) = delete;

    void render() override;
    void flushCache() override;
    void waitRender() override;
    void releaseFrames() override;
    Window* createWindow(uint32_t width, uint32_t height, bool fullscreen) override;

    /// Game side, game thread: snapshots every live, open window into the state; windows that
    /// are gone leave the list.
    void collect(DrawingState& state);
    /// Render-job side: draws every window of the state (RenderJob::draw).
    void renderJob(const DrawingState& state);

    /// Loaded at construction; a test or the game thread may change the slots between frames.
    DefaultMaterials& getDefaults() { return defaults_; }

private:
    friend struct test::DeferredLightingDeviceAccess;

    // Game side (render/frontend/ and this class's own file), game thread. The render-job side
    // is renderJob_.

    /// Appends the window's snapshot to the state: its viewports, each camera's view and the
    /// shadow views of its lights, and a copy of its picks, which the window forgets.
    void collectWindow(DrawingState& state, Window& window);
    /// Where frame extraction writes into the state, with this renderer's default materials.
    FrameTarget frameTarget(DrawingState& state) const;
    /// The picking results of a drawn window, their entries answered with the objects of the
    /// window's picked records (named in the allocator's frame), handed to their callbacks.
    void deliverPicking(RenderWindow& window, ScratchAllocator* allocator);
    /// At extraction: for each camera of each batch's viewport, a ray per request and the
    /// objects the rays meet, each collected once per camera.
    void collectPickingRays(DrawingState& state, RenderWindow::PickingBatches& batches);

    GL4Device device_;
    /// Every window createWindow made, held weakly, in creation order.
    Array<WeakPtr<Window>> windows_;
    /// Loaded at construction; their GPU objects are made whenever a context is created.
    DefaultMaterials defaults_;
    /// Draws the states with device_, from the default materials each state captured.
    RenderJob renderJob_;
    TaskGroup renderGroup_;
    DrawingState states_[2];
    /// The state the next render collects into.
    uint32_t current_ = 0;
};

} // namespace qalder
