// Game side of the renderer: runs on the game job and reads the live windows, cameras and lights.

#pragma once

#include "core/ScratchArray.h"
#include "render/frame/RenderRecords.h"

#include <cstdint>

namespace qalder {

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
/// casters of the shadow views of the shadow-casting lights among them (a sun's cascades fitted
/// around slices of the camera's view), which join the frame's shadow lights.
void collectCamera(const FrameTarget& frame, RenderCamera& camera);

} // namespace qalder
