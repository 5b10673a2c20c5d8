/*
 * Builds the Bullet collision shapes of convex hull and triangle mesh geoms from one mesh, one
 * surface or a whole model. Each source first becomes a list of meshes, whose triangles are
 * gathered into one btTriangleMesh with the placement's scale already applied to every vertex.
 * Convex hulls reduce those triangles to a hull's vertices, while triangle meshes keep the data
 * under a BVH shape. Every constructor sets shape_ before attach hands the geom to its proxy.
 * Clones reuse the points or the shared triangle data and reset the placement's scale to 1, since
 * the data already carries it.
 */
#include "core/Error.h"
#include "physics/BulletUtils.h"
#include "physics/Geom.h"
#include "physics/Proxy.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"

#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <btBulletDynamicsCommon.h>

#include <memory>

namespace qalder {

namespace {

// A null mesh gives an empty list, which the builders later report as having no triangles.
Array<const Mesh*> meshesOf(const Mesh* mesh)
{
    Array<const Mesh*> meshes;
    if (mesh != nullptr)
        meshes.add(mesh);
    return meshes;
}

Array<const Mesh*> meshesOf(const Surface* surface)
{
    // A null surface, or a surface without a mesh, also ends in an empty list.
    return meshesOf(surface ? surface->mesh.get() : nullptr);
}

/// A mesh shared by several surfaces is taken once per surface.
Array<const Mesh*> meshesOf(const Model* model)
{
    Array<const Mesh*> meshes;
    if (model == nullptr)
        return meshes;
    for (const SharedPtr<Surface>& surface : model->surfaces) {
        if (surface && surface->mesh)
            meshes.add(surface->mesh.get());
    }
    return meshes;
}

/// Every consecutive index triple of each mesh's whole index array, scaled per axis; checked
/// before anything is read, so a bad mesh is an error rather than a stray read.
std::unique_ptr<btTriangleMesh> trianglesOf(const Array<const Mesh*>& meshes, const Vector3& scale)
{
    // Totals only size the preallocation below.
    uint32_t positions = 0;
    uint32_t indices = 0;
    for (const Mesh* mesh : meshes) {
        const uint32_t count = mesh->indices.count();
        // Seven indices, for example, leave one index over and are fatal.
        if (count % 3 != 0)
            reportError(1, "Array index out of range!");
        for (uint32_t index : mesh->indices) {
            if (index >= mesh->positions.count())
                reportError(1, "Array index out of range!");
        }
        positions += mesh->positions.count();
        indices += count;
    }
    // Both flags ask Bullet for 32-bit indices and four-component vertices.
    auto triangles = std::make_unique<btTriangleMesh>(true, true);
    triangles->preallocateVertices(static_cast<int>(positions));
    triangles->preallocateIndices(static_cast<int>(indices));
    for (const Mesh* mesh : meshes) {
        const Array<Vector3>& p = mesh->positions;
        const Array<uint32_t>& i = mesh->indices;
        // After the divisibility check, this visits every triple: six indices give n = 0 and n =
        // 3.
        for (uint32_t n = 0; n + 2 < i.count(); n += 3)
            triangles->addTriangle(toBt(p[i[n]] * scale), toBt(p[i[n + 1]] * scale), toBt(p[i[n + 2]] * scale), false);
    }
    return triangles;
}

} // namespace

ConvexHullGeom::ConvexHullGeom(const Transform& placement, Proxy* proxy) : Geom(1.0f)
{
    // An empty hull with a 16-byte stride; addVertex fills it later.
    shape_ = new btConvexHullShape(nullptr, 0, 16);
    attach(proxy, placement, 1.0f);
}

ConvexHullGeom::ConvexHullGeom(const Mesh* mesh, const Transform& placement, Proxy* proxy) : Geom(1.0f)
{
    buildHull(meshesOf(mesh), placement);
    attach(proxy, placement, 1.0f);
}

ConvexHullGeom::ConvexHullGeom(const Surface* surface, const Transform& placement, Proxy* proxy) : Geom(1.0f)
{
    buildHull(meshesOf(surface), placement);
    attach(proxy, placement, 1.0f);
}

ConvexHullGeom::ConvexHullGeom(const Model* model, const Transform& placement, Proxy* proxy) : Geom(1.0f)
{
    buildHull(meshesOf(model), placement);
    attach(proxy, placement, 1.0f);
}

ConvexHullGeom::ConvexHullGeom(const btConvexHullShape& points, const Transform& placement, Proxy* proxy) : Geom(1.0f)
{
    // Copies the source's unscaled points, so the clone owns its own array.
    shape_ = new btConvexHullShape(reinterpret_cast<const btScalar*>(points.getUnscaledPoints()), points.getNumPoints(),
                                   sizeof(btVector3));
    attach(proxy, placement, 1.0f);
}

void ConvexHullGeom::buildHull(const Array<const Mesh*>& meshes, const Transform& placement)
{
    // The scale goes into the vertices here, not into the shape's local scaling.
    std::unique_ptr<btTriangleMesh> triangles = trianglesOf(meshes, placement.get_scale());
    if (triangles->getNumTriangles() == 0)
        reportError(1, "Failed to build convex hull!");
    // Both the wrapper and the hull are locals: the new btConvexHullShape copies the hull's
    // vertices, so the triangles may go when this returns.
    btConvexTriangleMeshShape source(triangles.get(), true);
    btShapeHull hull(&source);
    if (!hull.buildHull(source.getMargin()) || hull.numVertices() == 0)
        reportError(1, "Failed to build convex hull!");
    shape_ = new btConvexHullShape(reinterpret_cast<const btScalar*>(hull.getVertexPointer()), hull.numVertices(),
                                   sizeof(btVector3));
}

Geom* ConvexHullGeom::clone(Proxy* proxy) const
{
    Transform placement = current_;
    // The points already carry the old scale, so applying it again would scale them twice.
    placement.setScale(1.0f);
    return new ConvexHullGeom(*static_cast<const btConvexHullShape*>(shape_), placement, proxy);
}

void ConvexHullGeom::addVertex(const Vector3& point, bool recalculateBounds)
{
    auto* hull = static_cast<btConvexHullShape*>(shape_);
    // Tested before adding, because the first point is what makes the hull collidable.
    const bool first = hull->getNumPoints() == 0;
    // The point is stored after current_ transforms it.
    hull->addPoint(toBt(current_.transformPoint(point)), recalculateBounds);
    if (proxy_ == nullptr)
        return;
    // The body waited outside the world while its hull had no point.
    if (first)
        proxy_->reenterWorld();
    else
        proxy_->refreshBounds();
}

uint32_t ConvexHullGeom::getVertexCount() const
{
    return static_cast<uint32_t>(static_cast<const btConvexHullShape*>(shape_)->getNumPoints());
}

Vector3 ConvexHullGeom::getVertex(uint32_t index) const
{
    const auto* hull = static_cast<const btConvexHullShape*>(shape_);
    if (index >= getVertexCount())
        reportError(1, "Array index out of range!");
    // Applies the shape's local scaling, so a rescale made by the proxy after building shows in
    // the result.
    return fromBt(hull->getUnscaledPoints()[index] * hull->getLocalScaling());
}

TriangleMeshGeom::TriangleMeshGeom(const Mesh* mesh, const Transform& placement, Proxy* proxy) : Geom(1.0f)
{
    buildShape(meshesOf(mesh), placement);
    attach(proxy, placement, -1.0f);
}

TriangleMeshGeom::TriangleMeshGeom(const Surface* surface, const Transform& placement, Proxy* proxy) : Geom(1.0f)
{
    buildShape(meshesOf(surface), placement);
    attach(proxy, placement, -1.0f);
}

TriangleMeshGeom::TriangleMeshGeom(const Model* model, const Transform& placement, Proxy* proxy) : Geom(1.0f)
{
    buildShape(meshesOf(model), placement);
    attach(proxy, placement, -1.0f);
}

TriangleMeshGeom::TriangleMeshGeom(std::shared_ptr<btTriangleMesh> triangles, const Transform& placement, Proxy* proxy)
    : Geom(1.0f), triangles_(std::move(triangles))
{
    // Shares the triangle data with the geom it was cloned from instead of copying it.
    shape_ = new btBvhTriangleMeshShape(triangles_.get(), true, true);
    attach(proxy, placement, -1.0f);
}

TriangleMeshGeom::~TriangleMeshGeom()
{
    // The BVH shape reads the triangle data: it goes first.
    detach();
    delete shape_;
    shape_ = nullptr;
    triangles_.reset();
}

void TriangleMeshGeom::buildShape(const Array<const Mesh*>& meshes, const Transform& placement)
{
    std::unique_ptr<btTriangleMesh> triangles = trianglesOf(meshes, placement.get_scale());
    // Bullet cannot build a tree over nothing.
    if (triangles->getNumTriangles() == 0)
        reportError(1, "Triangle mesh has no triangles!");
    // Moved into a shared pointer so that clones can hold the same triangle data.
    triangles_ = std::shared_ptr<btTriangleMesh>(triangles.release());
    shape_ = new btBvhTriangleMeshShape(triangles_.get(), true, true);
}

Geom* TriangleMeshGeom::clone(Proxy* proxy) const
{
    Transform placement = current_;
    placement.setScale(1.0f);
    // The clone shares triangles_, which lives until the last geom holding it is destroyed.
    return new TriangleMeshGeom(triangles_, placement, proxy);
}

} // namespace qalder
