/*
 * The position sits in the cached matrix's translation elements. Rotation and scale are kept apart
 * and folded into the other elements only when getMatrix finds the dirty flag set. Setters of
 * rotation and scale raise the flag, while translations write the matrix directly and leave the
 * flag alone. Composition, inversion and point transforms work from the stored rotation, scale and
 * position, so they need no clean matrix.
 */
#include "math/Transform.h"

#include "core/Assert.h"
#include "core/String.h"

#include <cstddef>
#include <type_traits>

namespace qalder {

// get_position() views elements 12-14 as a Vector3.
static_assert(std::is_standard_layout_v<Vector3> && sizeof(Vector3) == 3 * sizeof(float));

constinit const Transform identityTransform;

// dirty_ starts at 1 because the matrix holds no rotation or scale yet; the position goes straight
// into its translation elements.
Transform::Transform(const Quaternion& rotation, const Vector3& position, const Vector3& scale)
    : dirty_(1), scale_(scale), rotation_(rotation.normalized())
{
    setPosition(position);
}

const Matrix4x4& Transform::getCleanMatrix() const
{
    Q_ASSERT(dirty_ == 0);
    return matrix_;
}

const Matrix4x4& Transform::getMatrix() const
{
    if (dirty_) {
        rotation_.toRotationMatrix(matrix_);
        // Each of the three basis columns is scaled by its own axis's scale: with the identity
        // rotation and scale (2, 3, 4), m[0], m[5] and m[10] become 2, 3 and 4.
        for (int i = 0; i < 3; ++i) {
            matrix_.m[i] *= scale_.x;
            matrix_.m[4 + i] *= scale_.y;
            matrix_.m[8 + i] *= scale_.z;
        }
        dirty_ = 0;
    }
    return matrix_;
}

void Transform::translate(float x, float y, float z)
{
    matrix_.m[12] += x;
    matrix_.m[13] += y;
    matrix_.m[14] += z;
}

void Transform::relTranslate(const Vector3& v)
{
    // Rotated by the rotation only, not scaled: turned 90 degrees about z, v = (1, 0, 0) moves the
    // transform along the parent's y axis.
    Vector3 along = rotation_.rotVector3(v);
    translate(along.x, along.y, along.z);
}

void Transform::setRotation(const Quaternion& q)
{
    rotation_ = q.normalized();
    dirty_ = 1;
}

void Transform::setRotation(const Vector3& axis, float angle)
{
    rotation_.setOrientation(axis, angle);
    dirty_ = 1;
}

void Transform::rotate(const Quaternion& q)
{
    // q conjugated into the local frame and applied there: equal to q x rotation.
    rotation_ = rotation_ * (rotation_.inverse() * q * rotation_);
    rotation_.normalize();
    dirty_ = 1;
}

void Transform::relRotate(const Quaternion& q)
{
    rotation_ = rotation_ * q;
    dirty_ = 1;
}

Vector3& Transform::get_scale()
{
    dirty_ = 1;
    return scale_;
}

void Transform::scale(const Vector3& v)
{
    scale_ *= v;
    dirty_ = 1;
}

Vector3 Transform::transformPoint(const Vector3& p) const
{
    return rotation_.rotVector3(scale_ * p) + get_position();
}

Transform Transform::operator*(const Transform& b) const
{
    // The constructor normalises the rotation.
    Vector3 position = get_position() + scale_ * rotation_.rotVector3(b.get_position());
    return Transform(rotation_ * b.rotation_, position, scale_ * b.scale_);
}

Transform Transform::inverse() const
{
    Quaternion rotation = rotation_.inverse();
    Vector3 scale(1.0f / scale_.x, 1.0f / scale_.y, 1.0f / scale_.z);
    // Undoes the position in reverse order: it is rotated back first, then divided by the scale.
    Vector3 position = scale * rotation.rotVector3(-get_position());
    return Transform(rotation, position, scale);
}

Transform Transform::operator-(const Transform& b) const
{
    return Transform(rotation_ - b.rotation_, get_position() - b.get_position(), scale_ - b.scale_);
}

bool Transform::operator==(const Transform& b) const
{
    return rotation_.x == b.rotation_.x && rotation_.y == b.rotation_.y && rotation_.z == b.rotation_.z &&
           rotation_.w == b.rotation_.w && scale_ == b.scale_ && get_position() == b.get_position();
}

String Transform::toString() const
{
    Vector3 axis;
    float angle = 0.0f;
    rotation_.getOrientation(axis, angle);
    String orientation(String(" Quaternion: ", rotation_.toString()), "{ Axis: ", axis.toString(),
                       " Angle: ", String(angle));
    return String(orientation, " P: ", get_position().toString(), " S: ", String(scale_.toString(), " }"));
}

} // namespace qalder
