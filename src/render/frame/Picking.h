// Shared by both sides: the id layout the game side numbers cameras for and the render job's
// read-back of the id pass, which reads only the frame's records.

#pragma once

#include "app/PickingRequest.h"
#include "core/ScratchArray.h"
#include "math/Vector3.h"

#include <cstdint>

namespace qalder {

class DrawingState;
class Ray;
struct RenderObject;
struct RenderViewport;
struct RenderWindow;

// What the id pass writes and how a pick is read back from it. An id holds the picking camera's
// position in the frame in its high 8 bits and the position of the drawn surface's entry in the
// frame's picked objects in its low 24; 0 is no object.

/// Camera positions 1 to 255 fit the id's high 8 bits; later cameras take no part in picking.
constexpr uint32_t MaxPickingCameras = 255;
/// Entries of the frame's picked objects an id can name.
constexpr uint32_t MaxPickedSurfaces = 1u << 24;

constexpr uint32_t makePickingId(uint32_t camera, uint32_t entry)
{
    return (camera << 24) | entry;
}

/// The window pixel under the request, in OpenGL's rows (from the bottom), kept inside the
/// viewport and the window: the id pass's scissor and its read-back use the same pixel. False
/// when the viewport has no pixel in the window.
bool pickingPixel(const RenderWindow& window, const RenderViewport& viewport, const PickingRequest& request, int32_t& x,
                  int32_t& y);

/// The point at distance from the camera's position along the ray (the picking shaders write
/// that distance). For a perspective camera the ray starts on the near plane in line with the
/// camera; an orthographic one starts it beside the camera, which this allows for.
Vector3 pickedPosition(const Ray& ray, const Vector3& cameraPosition, float distance);

/// Gives the request the picked entry, position and normal of an id read back with its
/// distance, picked being the window's picked records and the state's its picking cameras.
/// An id of 0, one naming no picked entry or a camera without a ray of the request is no hit:
/// the request keeps its results. True for a hit.
bool applyPickingResult(const DrawingState& state, const ScratchArray<const RenderObject*>& picked,
                        PickingRequest& request, uint32_t id, float distance);

} // namespace qalder
