#pragma once

#include "math/Shape.h"
#include "math/Vector3.h"

namespace qalder {

/// Sphere: an object's bounding volume. The local centre and radius are the definition; the
/// centre and radius the world placement of the last update.
class Sphere : public Shape
{
public:
    /// Unit sphere at the origin.
    Sphere();
    /// Local and world placement both (centre, radius).
    Sphere(const Vector3& sphereCentre, float sphereRadius);
    /// The unit sphere placed by t.
    explicit Sphere(const Transform& t);
    Sphere(const Sphere& other) = default;
    Sphere& operator=(const Sphere& other) = default;

    /// centre = t applied to the local centre; radius = the largest scale magnitude x local
    /// radius.
    void update(const Transform& t) override;
    bool intersects(const Shape& other) const override;
    bool contains(const Shape& other) const override;
    void getBounds(AABox& target) const override;
    void getBoundsTest(BoundsTest& test) const override;
    Shape* clone() const override;

    Vector3 centre;
    float radius = 1.0f;
    Vector3 localCentre;
    float localRadius = 1.0f;
};

} // namespace qalder
