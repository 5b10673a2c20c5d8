// The renderer that joins both sides: render() runs on the game thread and collects through the
// game side, then hands the state to a render job that draws it through the render-job side.

#pragma once

#include "app/Renderer.h"
#include "core/Array.h"
#include "core/SharedPtr.h"
#include "core/TaskGroup.h"
#include "render/DrawingState.h"
#include "render/backend/SurfaceBatches.h"
#include "render/frontend/DefaultMaterials.h"
#include "render/frontend/FrameExtraction.h"
#include "render/frontend/RenderRecords.h"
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
    Window* createWindow(uint32_t width, uint32_t height, bool fullscreen) override;

    /// Game side, game thread: snapshots every live, open window into the state; windows that
    /// are gone leave the list.
    void collect(DrawingState& state);
    /// Render-job side: draws every window of the state.
    void renderJob(DrawingState& state);

    /// Loaded at construction; a test or the game thread may change the slots between frames.
    DefaultMaterials& getDefaults() { return defaults_; }

private:
    friend struct test::DeferredLightingDeviceAccess;

    // Game side (render/frontend/ and this class's own file), game thread.

    /// Appends the window's snapshot to the state: its viewports, each camera's view and the
    /// shadow views of its lights, and a copy of its picks, which the window forgets.
    void collectWindow(DrawingState& state, Window& window);
    /// Where frame extraction writes into the state, with this renderer's default materials.
    FrameTarget frameTarget(DrawingState& state) const;
    /// The picking results of a drawn window, their entries answered with the objects of the
    /// state's picked records, handed to their callbacks.
    void deliverPicking(const DrawingState& state, RenderWindow& window);
    /// At extraction: for each camera of each batch's viewport, a ray per request and the
    /// objects the rays meet, each collected once per camera.
    void collectPickingRays(DrawingState& state, RenderWindow::PickingBatches& batches);

    // Render-job side (render/backend/): reads only the state's records.

    /// The id pass of the window being drawn, before its shadow maps.
    void pickingPass(DrawingState& state, RenderWindow::PickingBatches& batches);
    void drawPickingBucket(DrawingState& state, const ScratchArray<RenderPair>& bucket, uint32_t cameraIndex);
    /// Reads the id under every request of the window being drawn, after its viewports.
    void resolvePicking(DrawingState& state);
    /// Draws and shows one window; after the last window of the frame, the GPU objects the game
    /// let go of are freed.
    void renderWindow(DrawingState& state, RenderWindow* window, bool last);
    /// The depth of every shadow-casting spot light of the state, before a window's viewports:
    /// its view is the light's own, whichever camera sees it.
    void shadowPasses(DrawingState& state);
    /// The cascades of the camera's shadowed directional lights, fitted around its view, before
    /// its passes: a light has one map, which every camera seeing it draws anew. True when
    /// any was drawn (the viewport is then the map's).
    bool cameraShadowPasses(DrawingState& state, RenderCamera& camera);
    void cascadeShadowPass(DrawingState& state, CascadeShadowRecord& record);
    void spotShadowPass(DrawingState& state, SpotShadowRecord& record);
    /// Before the record's pass: makes the GPU object of a map still pending from the record's
    /// captured sizes and links the record to it.
    void finishShadowRecord(CascadeShadowRecord& record);
    void finishShadowRecord(SpotShadowRecord& record);
    /// The opaque, transparent and emissive surfaces of the camera's view, as shadow casters.
    void drawCasters(DrawingState& state, RenderCamera& camera);
    void renderViewport(DrawingState& state, RenderViewport& viewport);
    void renderCamera(DrawingState& state, RenderCamera& camera, const Color* clearColor);
    void lightingPass(DrawingState& state, Collector& collector, const Color* clearColor);
    /// The bucket's surfaces; unless the device's batching is off, those sharing program, mesh
    /// and material drawn together, in an order sorted by them or, with keepOrder, the
    /// bucket's own.
    void drawSurfaces(DrawingState& state, const ScratchArray<RenderPair>& bucket, Material* override,
                      bool keepOrder = false);
    /// Draws the bucket in runs of one instanced draw each.
    void drawBatched(DrawingState& state, const ScratchArray<RenderPair>& bucket, bool keepOrder);
    void drawSurface(DrawingState& state, const RenderPair& pair, Material* override, bool useOverride);
    /// Finishes a pending render surface on the render thread from what collection captured:
    /// the missing GPU objects are made and its draw fields filled. False when it still has
    /// nothing to draw.
    bool prepareSurface(DrawingState& state, RenderSurface& surface);
    /// The texture list of a default material, in the state's frame; null for an empty slot.
    RenderTextureList* materialList(DrawingState& state, DefaultMaterials::Slot slot);

    GL4Device device_;
    /// The drawing order of the pass being drawn, its memory kept for the next.
    SurfaceBatches batches_;
    /// Every window createWindow made, held weakly, in creation order.
    Array<WeakPtr<Window>> windows_;
    /// Loaded at construction; their GPU objects are made whenever a context is created.
    DefaultMaterials defaults_;
    /// Keeps the surface drawDirectionalLight draws alive as long as the renderer.
    SharedPtr<Surface> fullScreenSurface_;
    TaskGroup renderGroup_;
    DrawingState states_[2];
    /// The state the next render collects into.
    uint32_t current_ = 0;
};

} // namespace qalder
