#pragma once

#include "math/MathDefs.h"
#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector3.h"

namespace qalder {

/// A pose as its parts alone, with Transform's accessors but without its matrix cache: a
/// blender keeps several per bone, and a skeleton's step and frame read them for every bone.
struct PoseParts
{
    PoseParts() = default;
    explicit PoseParts(const Transform& t)
        : position(t.get_position()), rotation(t.get_quaternion()), scale(t.get_scale())
    {
    }

    /// The same parts in a Transform, the rotation as it is.
    Transform toTransform() const
    {
        Transform t;
        t.setPosition(position);
        t.set_quaternion(rotation);
        t.setScale(scale);
        return t;
    }
    const Vector3& get_position() const { return position; }
    void setPosition(const Vector3& v) { position = v; }
    const Quaternion& get_quaternion() const { return rotation; }
    /// Stores q as given, not normalised.
    void set_quaternion(const Quaternion& q) { rotation = q; }
    /// Stores q normalised.
    void setRotation(const Quaternion& q) { rotation = q.normalized(); }
    const Vector3& get_scale() const { return scale; }
    void setScale(const Vector3& v) { scale = v; }

    Vector3 position;
    Quaternion rotation;
    Vector3 scale{1.0f, 1.0f, 1.0f};
};

// Inline forms of the transform arithmetic that every animated bone goes through each frame,
// with the same operations in the same order as Quaternion and Transform, so the results are
// the same to the bit.

/// Quaternion::inverse: the conjugate, normalised unless it is a unit already.
inline Quaternion inverseRotation(const Quaternion& q)
{
    Quaternion conjugate(-q.x, -q.y, -q.z, q.w);
    if (!withinEpsilon(conjugate.length2(), 1.0f))
        conjugate.normalize();
    return conjugate;
}

/// Quaternion::rotVector3.
inline Vector3 rotateVector(const Quaternion& q, const Vector3& v)
{
    if (withinEpsilon(v.length2(), 0.0f))
        return Vector3();
    Quaternion rotated = (q * Quaternion(v.x, v.y, v.z, 0.0f)) * inverseRotation(q);
    return {rotated.x, rotated.y, rotated.z};
}

/// Quaternion::nlerp.
inline Quaternion blendRotations(const Quaternion& from, const Quaternion& to, float t)
{
    float u = 1.0f - t;
    if (from.dot(to) < 0.0f)
        return {t * to.x - u * from.x, t * to.y - u * from.y, t * to.z - u * from.z, t * to.w - u * from.w};
    return {u * from.x + t * to.x, u * from.y + t * to.y, u * from.z + t * to.z, u * from.w + t * to.w};
}

/// out = a x (the pose of rotation, position and scale), as Transform's product makes it.
inline void composePose(const Transform& a, const Quaternion& rotation, const Vector3& position, const Vector3& scale,
                        PoseParts& out)
{
    const Vector3& s = a.get_scale();
    const Vector3 p = a.get_position() + s * rotateVector(a.get_quaternion(), position);
    const Quaternion q = (a.get_quaternion() * rotation).normalized();
    const Vector3 product = s * scale;
    out.setPosition(p);
    out.set_quaternion(q);
    out.setScale(product);
}

} // namespace qalder
