/*
 * Builds and places the shape that stands for an object in culling queries. The constructor picks
 * the shape through buildShape, which calls update to place it by the owner's transform times the
 * local one. A sphere is sized around the vertices of the owner's model.
 */
#include "scene/BoundingVolume.h"

#include "core/Error.h"
#include "math/Box.h"
#include "math/Frustum.h"
#include "math/Pyramid.h"
#include "math/Sphere.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "scene/Object.h"

#include <cmath>

namespace qalder {

namespace {

// Needs an exact match: a position of 1e-7 or a scale of 0.9999 counts as not identity.
bool isIdentity(const Transform& t)
{
    const Vector3& p = t.get_position();
    const Vector3& s = t.get_scale();
    const Quaternion& q = t.get_quaternion();
    return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f && s.x == 1.0f && s.y == 1.0f && s.z == 1.0f && q.x == 0.0f &&
           q.y == 0.0f && q.z == 0.0f && q.w == 1.0f;
}

/// Centre of the points' axis-aligned box, radius to the farthest point, over every mesh once
/// (surfaces often share one: a label's pages do).
Sphere* sphereAround(const Array<const Mesh*>& meshes)
{
    bool any = false;
    Vector3 low, high;
    for (const Mesh* mesh : meshes) {
        for (const Vector3& p : mesh->positions) {
            if (!any) {
                // The first point seeds both bounds, so the box never includes an unset origin.
                low = high = p;
                any = true;
            }
            low = Vector3(std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z));
            high = Vector3(std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z));
        }
    }
    if (!any)
        return new Sphere(Vector3(), 0.0f);
    // The centre is the box middle, not the tightest fit. Points (0,0,0), (2,0,0) and (0,2,0) give
    // centre (1,1,0) and radius sqrt(2).
    Vector3 centre = (low + high) * 0.5f;
    float radius = 0.0f;
    for (const Mesh* mesh : meshes) {
        for (const Vector3& p : mesh->positions)
            radius = std::fmax(radius, (p - centre).length());
    }
    return new Sphere(centre, radius);
}

} // namespace

BoundingVolume::BoundingVolume(Object* owner, const Transform& local, uint32_t shapeType)
    : owner_(owner), local_(local), identityLocal_(isIdentity(local))
{
    buildShape(shapeType);
}

BoundingVolume::BoundingVolume(Object* owner, const BoundingVolume& source)
    : owner_(owner),
      shape_(source.shape_ ? source.shape_->clone() : nullptr),
      local_(source.local_),
      identityLocal_(source.identityLocal_)
{
}

BoundingVolume::~BoundingVolume()
{
    delete shape_;
}

void BoundingVolume::update()
{
    if (shape_ == nullptr || owner_ == nullptr)
        return;
    const Transform& outer = owner_->get_xForm();
    if (identityLocal_) {
        // The product would only normalise the turn: a unit one places the shape as it is.
        const Quaternion& q = outer.get_quaternion();
        const float norm2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        // The tolerance of 1e-6 on the squared norm accepts rotations that are unit up to rounding
        // error. Other rotations take the product path below.
        if (norm2 > 0.999999f && norm2 < 1.000001f) {
            shape_->update(outer);
            return;
        }
    }
    // The product reads no cached matrix, so the owner's Transform is left as it is.
    shape_->update(outer * local_);
}

Shape* BoundingVolume::makeSphere() const
{
    Model* model = owner_ ? owner_->get_model() : nullptr;
    if (model == nullptr)
        return new Sphere();
    // A lone surface without a mesh gets a sphere made from local_ instead of one fitted to
    // vertices.
    if (model->surfaces.count() == 1 && model->surfaces[0] && model->surfaces[0]->mesh == nullptr)
        return new Sphere(local_);
    Array<const Mesh*> meshes;
    for (const SharedPtr<Surface>& surface : model->surfaces) {
        const Mesh* mesh = surface ? surface->mesh.get() : nullptr;
        // find returns count() when the mesh is absent, so each shared mesh is measured once.
        if (mesh != nullptr && meshes.find(mesh) == meshes.count())
            meshes.add(mesh);
    }
    return sphereAround(meshes);
}

void BoundingVolume::buildShape(uint32_t shapeType)
{
    Shape* built = nullptr;
    switch (shapeType) {
    case ST_BOX: built = new Box(); break;
    case ST_PYRAMID: built = new Pyramid(ST_PYRAMID); break;
    case ST_FRUSTUM: built = new Frustum(); break;
    case ST_SPHERE: built = makeSphere(); break;
    // On an unknown type the current shape_ is left in place.
    default: reportError(1, "No such shape found :("); return;
    }
    // The old shape is deleted only after the new one has been built.
    delete shape_;
    shape_ = built;
    update();
}

} // namespace qalder
