#pragma once

#include <functional>

namespace qalder {

class Object;
class Vector3;

/// Answer to a pick: the picked object (or null), the hit position and the hit normal. Called
/// once, on the game job.
using PickingFunction = std::function<void(Object* object, const Vector3& position, const Vector3& normal)>;

} // namespace qalder
