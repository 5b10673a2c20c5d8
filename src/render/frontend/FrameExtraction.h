// Game side of the renderer: runs on the game job and reads the live windows, cameras and lights.

#pragma once

#include "core/ScratchArray.h"
#include "render/frame/RenderRecords.h"

#include <cstdint>

namespace qalder {

class Camera;
class DefaultMaterials;
class Window;

/// Where frame extraction writes one frame: the frame's allocator, its window and shadow-light
/// lists (the DrawingState's), and the default materials that collection gives to surfaces
/// without a shader set (null: none given).
struct FrameTarget
{
    ScratchAllocator* allocator = nullptr;
    ScratchArray<RenderWindow*>* windows = nullptr;
    ScratchArray<RenderLight*>* shadowLights = nullptr;
    const DefaultMaterials* defaults = nullptr;
};

// Frame extraction turns each open window into frame records: a RenderWindow with its
// viewports and cameras, each camera with what it sees, and a shadow view for every
// shadow-casting light a camera sees. Game thread.

/// Appends the window's record to the frame's windows, collects its viewports and empties the
/// window's picking requests (the record holds copies, from which the caller builds the picking
/// rays). Null for a null window.
RenderWindow* collectWindow(const FrameTarget& frame, Window* window);
/// collectCamera for each camera of the viewport, in order.
void collectViewport(const FrameTarget& frame, RenderViewport& viewport);
/// Collects the lights the camera sees, then, in one walk of the scene, its drawables and the
/// casters of the shadow views of the shadow-casting lights among them (a sun's cascades as
/// fitShadowCascades takes them), which join the frame's shadow lights.
void collectCamera(const FrameTarget& frame, RenderCamera& camera);
/// Fits the light's cascades around slices of the viewing camera's view (each twice as deep as
/// the one before, together from its near to its far distance) and collects each cascade's
/// casters with the flags: the first takes all its box meets, a later one only those whose
/// shadow can show, within the camera's view, where no earlier cascade is looked up. Fatal from
/// Projection::setOrtho when a slice has no extent.
void fitShadowCascades(CascadeShadowRecord& record, const RenderLight& light, const Camera& viewer, uint32_t flags,
                       ScratchAllocator* allocator, const DefaultMaterials* defaults = nullptr);

} // namespace qalder
