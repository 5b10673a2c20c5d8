#pragma once

#include "core/BitwiseMovable.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>

namespace qalder {

class String;

/// Position, rotation and scale of an entity, volume or shape. The position lives only in the
/// translation elements of the cached matrix; rotation and scale changes mark the rest of the
/// matrix for a lazy rebuild. Owned by one thread: only the owner calls getMatrix(), which may
/// write the cache. Other threads (pool workers culling or drawing) read getCleanMatrix(),
/// after the owner has built the matrix and before it changes the transform again.
/// A plain value without a vtable: scripts hold Transforms by value, and the script engine
/// copies them bytewise and places them on its 4-byte-aligned stack.
class Transform
{
public:
    /// Identity: position 0, scale (1, 1, 1), rotation (0, 0, 0, 1); the matrix is already
    /// built, so a constant identity is clean from constant initialisation on.
    constexpr Transform() = default;
    /// The rotation is stored normalised, the scale as given; the matrix awaits a build.
    Transform(const Quaternion& rotation, const Vector3& position, const Vector3& scale);
    Transform(const Transform& other) = default;
    Transform& operator=(const Transform& other) = default;

    /// The local-to-parent matrix (rotation x scale, then translation), rebuilt when dirty.
    /// Owner thread only: a rebuild writes the cache.
    const Matrix4x4& getMatrix() const;
    /// The same matrix without a rebuild, for readers on any thread. The matrix must be clean
    /// (built by the owner's getMatrix(), or never dirtied); asserted in the sanitizer builds.
    const Matrix4x4& getCleanMatrix() const;

    /// The translation elements of the matrix, viewed as a Vector3.
    const Vector3& get_position() const { return *reinterpret_cast<const Vector3*>(&matrix_.m[12]); }
    void setPosition(const Vector3& v) { setPosition(v.x, v.y, v.z); }
    void setPosition(float x, float y, float z)
    {
        matrix_.m[12] = x;
        matrix_.m[13] = y;
        matrix_.m[14] = z;
    }
    void set_position(const Vector3& v) { setPosition(v); }
    /// Moves along the parent's axes.
    void translate(const Vector3& v) { translate(v.x, v.y, v.z); }
    void translate(float x, float y, float z);
    /// Moves along the transform's own (rotated) axes.
    void relTranslate(const Vector3& v);
    void relTranslate(float x, float y, float z) { relTranslate(Vector3(x, y, z)); }

    const Quaternion& get_quaternion() const { return rotation_; }
    /// Stores q as given, not normalised.
    void set_quaternion(const Quaternion& q)
    {
        rotation_ = q;
        dirty_ = 1;
    }
    /// Stores q normalised.
    void setRotation(const Quaternion& q);
    /// Angle in radians.
    void setRotation(const Vector3& axis, float angle);
    void setRotation(float x, float y, float z, float angle) { setRotation(Vector3(x, y, z), angle); }
    /// Turns about the parent's axes; the result is normalised.
    void rotate(const Quaternion& q);
    void rotate(const Vector3& axis, float angle) { rotate(Quaternion(axis, angle)); }
    void rotate(float x, float y, float z, float angle) { rotate(Quaternion(Vector3(x, y, z), angle)); }
    /// Turns about the transform's own axes; NOT normalised, so repeated turns may drift.
    void relRotate(const Quaternion& q);
    void relRotate(const Vector3& axis, float angle) { relRotate(Quaternion(axis, angle)); }
    void relRotate(float x, float y, float z, float angle) { relRotate(Quaternion(Vector3(x, y, z), angle)); }

    const Vector3& get_scale() const { return scale_; }
    /// Writable scale: the matrix is rebuilt on next use, since the caller may write through it.
    Vector3& get_scale();
    void setScale(const Vector3& v)
    {
        scale_ = v;
        dirty_ = 1;
    }
    void setScale(float x, float y, float z) { setScale(Vector3(x, y, z)); }
    void setScale(float s) { setScale(Vector3(s, s, s)); }
    void set_scale(const Vector3& v) { setScale(v); }
    /// Multiplies the scale per component.
    void scale(const Vector3& v);
    void scale(float x, float y, float z) { scale(Vector3(x, y, z)); }
    void scale(float s) { scale(Vector3(s, s, s)); }

    /// Scale first, then rotation, then position. Reads no cache: safe on shared transforms.
    Vector3 transformPoint(const Vector3& p) const;
    /// b expressed in this transform's parent space. Note: b's position is rotated first and
    /// scaled afterwards, unlike transformPoint.
    Transform operator*(const Transform& b) const;
    /// inverse() * t has position (0, 0, 0); t * inverse() only with uniform scale. A zero
    /// scale component gives infinities.
    Transform inverse() const;
    /// Component-wise differences; the rotation difference is normalised by the constructor.
    Transform operator-(const Transform& b) const;
    /// Rotations exactly equal, scales and positions within epsilon.
    bool operator==(const Transform& b) const;
    /// Rotation matrix of the rotation as stored (not normalised first).
    Matrix3x3 getRotationMatrix() const { return rotation_.toMatrix3x3(); }
    /// " Quaternion: {...}{ Axis: {...} Angle: a P: {...} S: {...} }".
    String toString() const;

    /// True while the rotation-scale part of the matrix awaits a rebuild.
    bool isDirty() const { return dirty_ != 0; }

private:
    mutable Matrix4x4 matrix_;
    mutable uint8_t dirty_ = 0;
    Vector3 scale_{1.0f, 1.0f, 1.0f};
    Quaternion rotation_;
};
Q_BITWISE_MOVABLE(Transform);

/// An identity Transform, constant-initialised with a clean matrix: static initialisers anywhere
/// may copy it and any thread may read it.
extern const Transform identityTransform;

} // namespace qalder
