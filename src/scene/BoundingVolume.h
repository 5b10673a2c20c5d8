#pragma once

#include "core/RefBase.h"
#include "math/Shape.h"
#include "math/Transform.h"

#include <cstdint>

namespace qalder {

class Object;

/// The Shape that stands for an object in culling and partition queries, built by shape type
/// and kept in step with the owner's Transform. Owned by its Object.
class BoundingVolume : public qBase
{
public:
    /// Builds a shape of the type: ST_BOX, ST_PYRAMID, ST_FRUSTUM or ST_SPHERE (around the
    /// owner's model); fatal "No such shape found :(" for any other.
    BoundingVolume(Object* owner, const Transform& local, uint32_t shapeType);
    /// A copy of the source's shape and placement for a new owner.
    BoundingVolume(Object* owner, const BoundingVolume& source);
    BoundingVolume(const BoundingVolume&) = delete;
    BoundingVolume& operator=(const BoundingVolume&) = delete;
    ~BoundingVolume() override;

    /// Places the shape by owner x local.
    void update();
    /// Replaces the shape by a new one of the type, then places it.
    void buildShape(uint32_t shapeType);

    Shape* getShape() const { return shape_; }
    const Transform& getLocal() const { return local_; }
    Object* getOwner() const { return owner_; }

private:
    Shape* makeSphere() const;

    Object* owner_;
    Shape* shape_ = nullptr;
    Transform local_;
    /// The owner's transform places the shape as it stands: no product per move.
    bool identityLocal_ = false;
};

} // namespace qalder
