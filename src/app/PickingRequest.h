#pragma once

#include "core/Array.h"
#include "core/BitwiseMovable.h"
#include "core/Map.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "math/Ray.h"
#include "math/Vector3.h"

#include <cstdint>
#include <functional>

namespace qalder {

class Object;
class PickingCallback;

/// One queued pick of one viewport, answered by the renderer one frame later on the game job.
struct PickingRequest
{
    SharedPtr<PickingCallback> callback;
    /// The point relative to the viewport: x right from its left edge, y up from its bottom
    /// edge (the picked pixel lies just below y).
    int32_t x = 0;
    int32_t y = 0;
    /// One per camera of the viewport: the camera's index and its ray, filled at collection.
    Array<qPair<uint32_t, Ray>> rays;
    /// x and y in [-1, 1] across the viewport.
    float normalisedX = 0.0f;
    float normalisedY = 0.0f;
    /// Set by the render job: the hit's position in the frame's picked objects plus one, 0 for
    /// none. The game side answers with that entry's object.
    uint32_t resultEntry = 0;
    SharedPtr<Object> resultObject;
    Vector3 resultPosition{0.0f, 0.0f, 0.0f};
    Vector3 resultNormal{0.0f, 1.0f, 0.0f};
};
Q_BITWISE_MOVABLE(PickingRequest);

} // namespace qalder
