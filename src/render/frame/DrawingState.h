// Shared by both sides: filled and reset by the game job, read by one render job in between.

#pragma once

#include "core/DefaultMaterialSlots.h"
#include "core/RefBase.h"
#include "core/ScratchArray.h"
#include "core/SharedPtr.h"

namespace qalder {

struct MaterialCapture;
struct RenderCamera;
struct RenderLight;
struct RenderWindow;

/// One frame's snapshot and the render job's working state. Filled on the game thread, drawn
/// by one render job, then reset on the game thread; never touched by both at once.
class DrawingState : public qRefBase
{
public:
    explicit DrawingState(ScratchHeap* heap = &globalScratchHeap);
    ~DrawingState() override;

    DrawingState(const DrawingState&) = delete;
    DrawingState& operator=(const DrawingState&) = delete;

    /// Forgets every record, drops the picked objects and captured materials and goes on with a
    /// fresh scratch frame.
    void reset();

    /// Every record and array storage of the frame comes from here.
    ScratchAllocator allocator;
    /// The lights whose shadow maps the render job draws, in collection order.
    ScratchArray<RenderLight*> shadowLights;
    /// The cameras that take part in picking; entry 0 is null, so no camera has position 0.
    ScratchArray<RenderCamera*> pickingCameras;
    ScratchArray<RenderWindow*> windows;
    /// The renderer's default materials as they were when the frame was collected, by slot; null
    /// for an empty slot. The render job draws lights and picks with these.
    const MaterialCapture* defaultMaterials[DefaultMaterialSlotCount] = {};
};

} // namespace qalder
