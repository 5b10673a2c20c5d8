/*
 * Each geom kind turns its Bullet shape into line segments appended to a line mesh.
 * Proxy::addDebugLines combines the body pose, the proxy offset and each geom's placement, all
 * without scale, and passes the result to each geom. The box draws its eight corners. The capsule,
 * cone, cylinder and sphere map the triangle edges of generated primitive meshes through a point
 * function sized from the shape. The hull draws the edges its shape reports.
 */
#include "physics/BulletUtils.h"
#include "physics/Geom.h"
#include "physics/Proxy.h"
#include "resources/Mesh.h"
#include "scene/DebugLines.h"
#include "scene/PrimitiveMeshes.h"

#include <btBulletDynamicsCommon.h>

// The wire frames the renderer's debug view draws of the collision geometry, in world
// coordinates.

namespace qalder {

namespace {

Transform withoutScale(Transform transform)
{
    transform.setScale(1.0f);
    return transform;
}

} // namespace

void Proxy::addDebugLines(Mesh& lines, const Transform& pose) const
{
    // Scale is dropped at every level because each shape's sizes already contain it. The
    // composition order is pose, then proxy offset, then geom placement.
    const Transform body = withoutScale(pose) * withoutScale(offset_);
    for (const SharedPtr<Geom>& geom : geoms_) {
        // A geom without a shape is skipped so the overrides can cast shape_ without a null check.
        if (geom && geom->getShape() != nullptr)
            geom->addDebugLines(lines, body * withoutScale(geom->getTransform()));
    }
}

void BoxGeom::addDebugLines(Mesh& lines, const Transform& place) const
{
    const Vector3 size = getSize();
    Vector3 corners[8];
    for (uint32_t i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick the sign on x, y and z; for example, i=5 gives (+0.5, −0.5,
        // +0.5). addBoxEdges relies on this corner order.
        Vector3 corner((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
        corners[i] = place.transformPoint(corner * size);
    }
    addBoxEdges(lines, corners);
}

void CapsuleGeom::addDebugLines(Mesh& lines, const Transform& place) const
{
    // radius_ and height_ already contain the placement's scale; the shape's own local scaling is
    // applied on top of them.
    const Vector3 scaling = fromBt(shape_->getLocalScaling());
    SharedPtr<Mesh> mesh = createCapsuleMesh(radius_, height_, 15);
    addTriangleEdges(lines, *mesh, [&](const Vector3& p) { return place.transformPoint(p * scaling); });
}

void ConeGeom::addDebugLines(Mesh& lines, const Transform& place) const
{
    // The mesh has its apex at the origin and its base at y = 1; the body's cone runs along Z
    // around its centre, apex up. Bullet's dimensions include any scaling since.
    const auto* cone = static_cast<const btConeShape*>(shape_);
    const float radius = cone->getRadius();
    const float height = cone->getHeight();
    SharedPtr<Mesh> mesh = createConeMesh(1.0f, 1.0f, 20);
    addTriangleEdges(lines, *mesh, [&](const Vector3& p) {
        // Example: the apex at mesh y=0 maps to z=+height/2, and the base rim at y=1 maps to
        // z=−height/2, with mesh x and z scaled by the radius onto x and y.
        return place.transformPoint(Vector3(p.x * radius, p.z * radius, height * (0.5f - p.y)));
    });
}

void CylinderGeom::addDebugLines(Mesh& lines, const Transform& place) const
{
    // Bullet keeps the cylinder's dimensions scaled already.
    const auto* cylinder = static_cast<const btCylinderShape*>(shape_);
    const btVector3 half = cylinder->getHalfExtentsWithMargin();
    // The radius is half.x and the full height is twice half.z, both including the margin.
    SharedPtr<Mesh> mesh = createCylinderMesh(half.x(), 2.0f * half.z(), 15);
    addTriangleEdges(lines, *mesh, [&](const Vector3& p) { return place.transformPoint(p); });
}

void SphereGeom::addDebugLines(Mesh& lines, const Transform& place) const
{
    const float radius = radius_;
    // The generated sphere mesh is scaled from unit size by the stored radius, which already
    // contains the placement scale.
    addTriangleEdges(lines, *createSphereMesh(3), [&](const Vector3& p) { return place.transformPoint(p * radius); });
}

void ConvexHullGeom::addDebugLines(Mesh& lines, const Transform& place) const
{
    const auto* hull = static_cast<const btConvexHullShape*>(shape_);
    for (int i = 0; i < hull->getNumEdges(); ++i) {
        btVector3 a, b;
        hull->getEdge(i, a, b);
        addLine(lines, place.transformPoint(fromBt(a)), place.transformPoint(fromBt(b)));
    }
}

} // namespace qalder
