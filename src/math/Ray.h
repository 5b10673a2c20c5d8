#pragma once

#include "core/BitwiseMovable.h"
#include "math/Shape.h"
#include "math/Vector3.h"

#include <limits>

namespace qalder {

/// The length of a ray without a far end. A constant, so static initialisers anywhere see it.
inline constexpr float rayLengthInfinity = std::numeric_limits<float>::infinity();

/// Segment from origin along a unit direction for length (rayLengthInfinity: unbounded): a
/// picking ray. The ray keeps no local direction, so every update turns the current one.
class Ray : public Shape
{
public:
    /// The direction is normalised here (a zero one gives NaNs); its length is kept apart.
    Ray(const Vector3& origin, const Vector3& direction, float length);
    Ray(const Ray& other) = default;
    Ray& operator=(const Ray& other) = default;

    /// origin = t's position; the direction is turned by t's rotation.
    void update(const Transform& t) override;
    bool intersects(const Shape& other) const override;
    /// A ray contains nothing (no warning).
    bool contains(const Shape& other) const override;
    void getBounds(AABox& target) const override;
    Shape* clone() const override;

    const Vector3& getOrigin() const { return origin_; }
    const Vector3& getDirection() const { return direction_; }
    /// 1 / direction per component: +-infinity where the direction is 0.
    const Vector3& getInverseDirection() const { return inverseDirection_; }
    float getLength() const { return length_; }
    /// The length of the direction given at construction.
    float getDirectionLength() const { return directionLength_; }

private:
    void computeInverse();

    Vector3 origin_;
    Vector3 direction_;
    Vector3 inverseDirection_;
    float length_;
    float directionLength_;
};
Q_BITWISE_MOVABLE(Ray);

} // namespace qalder
