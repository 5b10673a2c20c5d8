#pragma once

#include "core/Array.h"
#include "core/BitwiseMovable.h"
#include "core/Map.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "math/Ray.h"
#include "math/Vector3.h"
#include "scene/PickingFunction.h"

#include <cstdint>
#include <functional>

namespace qalder {

/// A PickingFunction on the heap, so that the requests holding it stay plain records.
class PickingCallback : public qRefBase
{
public:
    explicit PickingCallback(PickingFunction function) : function_(std::move(function)) {}
    /// An empty function throws std::bad_function_call.
    void operator()(const SharedPtr<Object>& object, const Vector3& position, const Vector3& normal) const
    {
        function_(object, position, normal);
    }

private:
    PickingFunction function_;
};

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
    SharedPtr<Object> resultObject;
    Vector3 resultPosition{0.0f, 0.0f, 0.0f};
    Vector3 resultNormal{0.0f, 1.0f, 0.0f};
};
Q_BITWISE_MOVABLE(PickingRequest);

} // namespace qalder
