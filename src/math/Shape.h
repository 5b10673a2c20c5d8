#pragma once

#include "core/RefBase.h"

#include <cstddef>
#include <cstdint>

namespace qalder {

class AABox;
class BoundsTest;
class Transform;

/// Type tags of the shapes. The pairwise tests switch on the other shape's tag, so a Pyramid
/// or Frustum is not taken for a plain Convex there.
enum qShapeType : uint32_t
{
    ST_AABOX = 1,
    ST_BOX = 2,
    ST_CONVEX = 4,
    ST_PYRAMID = 8,
    ST_FRUSTUM = 9,
    ST_RAY = 10,
    ST_SPHERE = 11,
};

/// Base of the geometric volumes: a local definition, a world placement recomputed from a
/// Transform, an axis-aligned bound and the pairwise tests. Not reference counted: whoever
/// creates or clones a shape owns it and deletes it. The tests and getBounds only read, so
/// several threads may test the same shapes at once.
class Shape : public qBase
{
public:
    explicit Shape(uint32_t type) : type_(type) {}
    Shape(const Shape& other) = default;

    /// Recomputes the world placement from t.
    virtual void update(const Transform& t) = 0;
    /// Unsupported pairs warn "No intersection test for these shapes :(" and answer false.
    virtual bool intersects(const Shape& other) const = 0;
    /// Whether other lies entirely inside; unsupported pairs warn and answer false.
    virtual bool contains(const Shape& other) const = 0;
    /// Writes the axis-aligned bound into target.
    virtual void getBounds(AABox& target) const = 0;
    /// Fills the float test of boxes against this shape that partitions run before the shape
    /// tests; shapes without one leave it inactive.
    virtual void getBoundsTest(BoundsTest& /*test*/) const {}
    /// A new shape of the same class, equal in every field; the caller owns it.
    virtual Shape* clone() const = 0;

    uint32_t getType() const { return type_; }

    /// Shapes live in engine memory; a failed allocation throws std::bad_alloc.
    static void* operator new(size_t size);
    static void operator delete(void* pointer);

protected:
    Shape& operator=(const Shape& other) = default;

private:
    uint32_t type_;
};

} // namespace qalder
