// Render-job side of the renderer: draws one frame's records through the GL device and reads
// nothing else of the game; its passes are spread over the files of this folder.

#pragma once

#include "core/ScratchArray.h"
#include "core/ScratchHeap.h"
#include "render/backend/SurfaceBatches.h"
#include "render/frame/DrawingState.h"
#include "render/frame/RenderRecords.h"
#include "render/gl/GL4Device.h"

#include <cstdint>

namespace qalder {

class Color;
class Material;

namespace test {
struct DeferredLightingDeviceAccess;
}

/// The render job of the deferred renderer: draws every window of a frame's state on the
/// thread that runs it, with the device of its renderer and the default materials the state
/// captured. The state is read only; the records it reaches are finished where the render job
/// is meant to (pending surfaces and shadow maps, picking results, window handles let go).
class RenderJob
{
public:
    explicit RenderJob(GL4Device& device);

    RenderJob(const RenderJob&) = delete;
    RenderJob& operator=(const RenderJob&) = delete;

    /// Draws every window of the state, in order.
    void draw(const DrawingState& state);

private:
    friend struct test::DeferredLightingDeviceAccess;

    /// The id pass of the window being drawn, before its shadow maps.
    void pickingPass(RenderWindow::PickingBatches& batches);
    void drawPickingBucket(const ScratchArray<RenderPair>& bucket, uint32_t cameraIndex);
    /// Reads the id under every request of the window being drawn, after its viewports.
    void resolvePicking(const DrawingState& state);
    /// Draws and shows one window; after the last window of the frame, the GPU objects the game
    /// let go of are freed.
    void renderWindow(const DrawingState& state, RenderWindow* window, bool last);
    /// The depth of every shadow-casting spot light of the state, before a window's viewports:
    /// its view is the light's own, whichever camera sees it.
    void shadowPasses(const DrawingState& state);
    /// The cascades of the camera's shadowed directional lights, fitted around its view, before
    /// its passes: a light has one map, which every camera seeing it draws anew. True when
    /// any was drawn (the viewport is then the map's).
    bool cameraShadowPasses(RenderCamera& camera);
    void cascadeShadowPass(CascadeShadowRecord& record);
    void spotShadowPass(SpotShadowRecord& record);
    /// Before the record's pass: makes the GPU object of a map still pending from the record's
    /// captured sizes and links the record to it.
    void finishShadowRecord(CascadeShadowRecord& record);
    void finishShadowRecord(SpotShadowRecord& record);
    /// The surfaces of the light camera's view, as shadow casters: its opaque and transparent
    /// ones, since shadow views are collected without emissive surfaces.
    void drawCasters(RenderCamera& camera);
    void renderViewport(RenderViewport& viewport);
    void renderCamera(RenderCamera& camera, const Color* clearColor);
    void lightingPass(const RenderBuckets& buckets, const Color* clearColor);
    /// The bucket's surfaces; unless the device's batching is off, those sharing program, mesh
    /// and material drawn together, in an order sorted by them or, with keepOrder, the
    /// bucket's own.
    void drawSurfaces(const ScratchArray<RenderPair>& bucket, bool keepOrder = false);
    /// Draws the bucket in runs of one instanced draw each.
    void drawBatched(const ScratchArray<RenderPair>& bucket, bool keepOrder);
    void drawSurface(const RenderPair& pair);
    /// Finishes a pending render surface on the render thread from what collection captured:
    /// the missing GPU objects are made and its draw fields filled. False when it still has
    /// nothing to draw.
    bool prepareSurface(RenderSurface& surface);
    /// The texture list of the frame's default material, in the job's scratch frame, its
    /// missing GPU objects made; null for an empty slot.
    RenderTextureList* materialList(DefaultMaterialSlot slot);
    /// materialList for a light: an empty slot, which leaves the light undrawn, is warned of
    /// the first time the renderer needs it.
    RenderTextureList* lightList(DefaultMaterialSlot slot);

    GL4Device& device_;
    /// The state being drawn; null between frames.
    const DrawingState* state_ = nullptr;
    /// The drawing order of the pass being drawn, its memory kept for the next.
    SurfaceBatches batches_;
    /// What the job makes for itself while it draws a frame (texture lists); renewed with each.
    ScratchAllocator scratch_;
    /// Set while a window, and a viewport of it, is drawn; null otherwise.
    RenderWindow* currentWindow_ = nullptr;
    RenderViewport* currentViewport_ = nullptr;
    /// The empty light slots warned of, a bit per slot: every frame would repeat the line. Only
    /// the render job touches it, one frame after another.
    uint32_t warnedSlots_ = 0;
    static_assert(DefaultMaterialSlotCount <= 32);
};

} // namespace qalder
