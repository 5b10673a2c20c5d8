/*
 * A Pyramid built with default angles on construction and rebuilt by setup, whose update drops the
 * transform's scale so that only its position and rotation move the vertices.
 */
#include "math/Frustum.h"

namespace qalder {

Frustum::Frustum() : Pyramid(ST_FRUSTUM)
{
    build(0.5f, 0.7853982f, 0.7853982f);
}

void Frustum::update(const Transform& t)
{
    Transform unscaled(t);
    // Only the copy loses its scale; the caller's transform is left unchanged.
    unscaled.setScale(1.0f);
    updateConvex(unscaled);
}

Shape* Frustum::clone() const
{
    return new Frustum(*this);
}

void Frustum::setup(float nearDistance, float height, float angle1, float angle2)
{
    build(height, angle1, angle2);
    nearDistance_ = nearDistance;
}

} // namespace qalder
