#pragma once

#include "core/SharedPtr.h"

#include <functional>

namespace qalder {

class Object;
class Vector3;

/// What a pick reports: the object hit (empty for none), the hit position and its normal.
/// Called once, on the game job; the object is held for the call.
using PickingFunction =
    std::function<void(const SharedPtr<Object>& object, const Vector3& position, const Vector3& normal)>;

} // namespace qalder
