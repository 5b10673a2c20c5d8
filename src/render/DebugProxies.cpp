/*
 * Builds debug wire frames of collision proxies into a line mesh. addObjectProxyLines passes the
 * object's own proxy, then each ragdoll bone's proxy, to addProxyLines. addProxyLines chains the
 * unscaled pose, the proxy offset and each geom's own transform into one world placement. addGeom
 * picks a drawing by the kind typeFromShape reports and reads dimensions from the geom class or
 * from the Bullet shape. Boxes are drawn as eight corners, hulls as their edges, and the other
 * shapes as the edges of a generated primitive mesh.
 */
#include "render/DebugProxies.h"

#include "physics/BulletUtils.h"
#include "physics/Geom.h"
#include "physics/Proxy.h"
#include "render/DebugLines.h"
#include "resources/Mesh.h"
#include "scene/Object.h"
#include "scene/ObjectAttachments.h"
#include "scene/PrimitiveMeshes.h"

#include <btBulletDynamicsCommon.h>

namespace qalder {

namespace {

// The kinds Geom::typeFromShape reports.
constexpr int BoxKind = 1;
constexpr int CapsuleKind = 2;
constexpr int ConeKind = 3;
constexpr int ConvexHullKind = 4;
constexpr int CylinderKind = 5;
constexpr int SphereKind = 9;

// Scale is dropped from every placement; where a size must grow, it comes from the geom or shape
// dimensions, or from the shape's local scaling for capsules.
Transform unscaled(Transform transform)
{
    transform.setScale(1.0f);
    return transform;
}

void addBox(Mesh& lines, const Vector3& size, const Transform& place)
{
    Vector3 corners[8];
    for (uint32_t i = 0; i < 8; ++i) {
        // Each bit of i picks the sign on one axis, so the corners span a unit cube around the
        // origin. For example, i = 5 sets bits 0 and 2 and gives (0.5, -0.5, 0.5). Multiplying by
        // size then makes size the full extent along each axis.
        Vector3 corner((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
        corners[i] = place.transformPoint(corner * size);
    }
    addBoxEdges(lines, corners);
}

void addGeom(Mesh& lines, const Geom& geom, const Transform& place)
{
    const btCollisionShape* shape = geom.getShape();
    if (shape == nullptr)
        return;
    // Read once for every kind but used only by the capsule drawing.
    const Vector3 scaling = fromBt(shape->getLocalScaling());
    switch (geom.typeFromShape()) {
    case BoxKind:
        if (const auto* box = dynamic_cast<const BoxGeom*>(&geom))
            addBox(lines, box->getSize(), place);
        break;
    case CapsuleKind:
        if (const auto* capsule = dynamic_cast<const CapsuleGeom*>(&geom)) {
            // A fresh mesh is built for each call, with 15 passed as its segment count.
            SharedPtr<Mesh> mesh = createCapsuleMesh(capsule->getRadius(), capsule->getHeight(), 15);
            addTriangleEdges(lines, *mesh, [&](const Vector3& p) { return place.transformPoint(p * scaling); });
        }
        break;
    case ConeKind: {
        // The mesh has its apex at the origin and its base at y = 1; the body's cone runs
        // along Z around its centre, apex up.
        const auto* cone = static_cast<const btConeShape*>(shape);
        const float radius = cone->getRadius();
        const float height = cone->getHeight();
        SharedPtr<Mesh> mesh = createConeMesh(1.0f, 1.0f, 20);
        addTriangleEdges(lines, *mesh, [&](const Vector3& p) {
            // Mesh y becomes body Z, flipped and centred. The apex at p = (0,0,0) lands at z =
            // height/2, and a base point (1,1,0) lands at (radius, 0, -height/2).
            return place.transformPoint(Vector3(p.x * radius, p.z * radius, height * (0.5f - p.y)));
        });
        break;
    }
    case ConvexHullKind: {
        const auto* hull = static_cast<const btConvexHullShape*>(shape);
        // Edge points are in the shape's own space and are only placed, not scaled.
        for (int i = 0; i < hull->getNumEdges(); ++i) {
            btVector3 a, b;
            hull->getEdge(i, a, b);
            addLine(lines, place.transformPoint(fromBt(a)), place.transformPoint(fromBt(b)));
        }
        break;
    }
    case CylinderKind: {
        // Bullet keeps the cylinder's dimensions scaled already.
        const auto* cylinder = static_cast<const btCylinderShape*>(shape);
        const btVector3 half = cylinder->getHalfExtentsWithMargin();
        // The radius is the half x-extent and the height twice the half z-extent. For example,
        // half extents (0.5, 0.5, 2) give a cylinder of radius 0.5 and height 4, margin included.
        SharedPtr<Mesh> mesh = createCylinderMesh(half.x(), 2.0f * half.z(), 15);
        addTriangleEdges(lines, *mesh, [&](const Vector3& p) { return place.transformPoint(p); });
        break;
    }
    case SphereKind:
        if (const auto* sphere = dynamic_cast<const SphereGeom*>(&geom)) {
            const float radius = sphere->getRadius();
            // A unit sphere mesh built with 3 as its argument, sized by the radius at placement.
            addTriangleEdges(lines, *createSphereMesh(3),
                             [&](const Vector3& p) { return place.transformPoint(p * radius); });
        }
        break;
    default: break;
    }
}

} // namespace

void addProxyLines(Mesh& lines, const Proxy& proxy, const Transform& pose)
{
    // Shared by every geom of the proxy, so it is computed once outside the loop.
    const Transform body = unscaled(pose) * unscaled(proxy.get_offset());
    for (const SharedPtr<Geom>& geom : proxy.getGeoms()) {
        if (geom)
            addGeom(lines, *geom, body * unscaled(geom->getTransform()));
    }
}

void addObjectProxyLines(Mesh& lines, Object& object)
{
    // An object whose proxy is not a Proxy draws nothing of its own, but its ragdoll bones are
    // still visited.
    if (const auto* proxy = dynamic_cast<const Proxy*>(object.get_proxy()))
        addProxyLines(lines, *proxy, object.get_xForm());
    ObjectRagdoll* ragdoll = object.get_ragdoll();
    if (ragdoll == nullptr)
        return;
    Array<Entity*> bones;
    ragdoll->getBones(bones);
    for (Entity* bone : bones) {
        if (bone == nullptr)
            continue;
        if (const auto* proxy = dynamic_cast<const Proxy*>(bone->get_proxy()))
            addProxyLines(lines, *proxy, bone->get_xForm());
    }
}

} // namespace qalder
