// The proxy's geometry adders.
#include "physics/Proxy.h"

#include "core/Error.h"
#include "math/Box.h"
#include "math/Convex.h"
#include "math/Sphere.h"
#include "physics/Geom.h"
#include "physics/ProxyOutOfWorld.h"
#include "resources/Mesh.h"

namespace qalder {

// Each geom is built while the OutOfWorld guard holds the proxy out of its world. The guard
// re-adds the proxy when it is destroyed after the return, so the world sees the proxy only with
// its new geom listed. The raw pointer is returned while the SharedPtr in geoms_ holds the geom.
template <class Make> auto Proxy::addGeomOutsideWorld(Make make)
{
    OutOfWorld out(*this);
    auto* geom = make();
    geoms_.add(SharedPtr<Geom>(geom));
    return geom;
}

// The static-only flag is set before the type check, whatever the proxy's type. Only a proxy of a
// type other than PT_STATIC gets error 1 reported with the given text.
void Proxy::requireStatic(const char* text)
{
    staticOnly_ = true;
    if (type_ != PT_STATIC)
        reportError(1, text);
}

void Proxy::addSphere(float radius, float density, const Transform& placement)
{
    addGeomOutsideWorld([&] { return new SphereGeom(radius, density, placement, this); });
}

void Proxy::addBox(float x, float y, float z, float density, const Transform& placement)
{
    addGeomOutsideWorld([&] { return new BoxGeom(x, y, z, density, placement, this); });
}

void Proxy::addCylinder(float radius, float length, float density, const Transform& placement)
{
    addGeomOutsideWorld([&] { return new CylinderGeom(radius, length, density, placement, this); });
}

void Proxy::addCapsule(float radius, float length, float density, const Transform& placement)
{
    addGeomOutsideWorld([&] { return new CapsuleGeom(radius, length, density, placement, this); });
}

void Proxy::addCone(float radius, float length, float density, const Transform& placement)
{
    addGeomOutsideWorld([&] { return new ConeGeom(radius, length, density, placement, this); });
}

// Only planes and triangle meshes go through requireStatic. Spheres, boxes, cylinders, capsules,
// cones and convex hulls are added for any proxy type.
void Proxy::addPlane(const Vector3& normal, float distance)
{
    requireStatic("Plane proxies can only be static.");
    addGeomOutsideWorld([&] { return new PlaneGeom(normal, distance, this); });
}

// The convex hull overloads return the new geom so the caller can keep working with it. The other
// adders return nothing.
ConvexHullGeom* Proxy::addConvexHull(const Model* model, const Transform& placement)
{
    return addGeomOutsideWorld([&] { return new ConvexHullGeom(model, placement, this); });
}

ConvexHullGeom* Proxy::addConvexHull(const Mesh* mesh, const Transform& placement)
{
    return addGeomOutsideWorld([&] { return new ConvexHullGeom(mesh, placement, this); });
}

ConvexHullGeom* Proxy::addConvexHull(const Surface* surface, const Transform& placement)
{
    return addGeomOutsideWorld([&] { return new ConvexHullGeom(surface, placement, this); });
}

ConvexHullGeom* Proxy::addConvexHull(const Transform& placement)
{
    return addGeomOutsideWorld([&] { return new ConvexHullGeom(placement, this); });
}

void Proxy::addTriangleMesh(const Model* model, const Transform& placement)
{
    requireStatic("Triangle mesh proxies can only be static.");
    addGeomOutsideWorld([&] { return new TriangleMeshGeom(model, placement, this); });
}

void Proxy::addTriangleMesh(const Mesh* mesh, const Transform& placement)
{
    requireStatic("Triangle mesh proxies can only be static.");
    addGeomOutsideWorld([&] { return new TriangleMeshGeom(mesh, placement, this); });
}

void Proxy::addTriangleMesh(const Surface* surface, const Transform& placement)
{
    requireStatic("Triangle mesh proxies can only be static.");
    addGeomOutsideWorld([&] { return new TriangleMeshGeom(surface, placement, this); });
}

void Proxy::addGeom(const Array<SharedPtr<Shape>>& shapes)
{
    for (const SharedPtr<Shape>& shape : shapes) {
        // A null shape is treated as type 0, so it lands in the default case and reports
        // unsupported geometry, like any type other than box, convex or sphere.
        switch (shape ? shape->getType() : 0) {
        case ST_BOX:
            // The model loaders carry a box's dimensions in its transform's scale.
            addBox(1.0f, 1.0f, 1.0f, 1.0f, static_cast<const Box*>(shape.get())->getWorld());
            break;
        case ST_CONVEX: {
            // The convex shape is copied into a fresh Mesh from its local vertices and indices, in
            // the form addConvexHull takes. This function's reference to the mesh ends with the
            // case block.
            const auto* convex = static_cast<const Convex*>(shape.get());
            SharedPtr<Mesh> mesh(new Mesh());
            mesh->positions = convex->getLocalVertices();
            mesh->indices = convex->getIndices();
            addConvexHull(mesh.get(), convex->getTransform());
            break;
        }
        case ST_SPHERE: {
            const auto* sphere = static_cast<const Sphere*>(shape.get());
            // The sphere becomes a unit sphere whose radius is the uniform scale and whose centre
            // is the translation. For example, radius 2 at (0,5,0) gives scale (2,2,2) and
            // translation (0,5,0).
            addSphere(1.0f, 1.0f,
                      Transform(Quaternion(), sphere->centre, Vector3(sphere->radius, sphere->radius, sphere->radius)));
            break;
        }
        default: reportError(1, "Unsupported geometry type!");
        }
    }
}

} // namespace qalder
