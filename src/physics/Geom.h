#pragma once

#include "core/Array.h"
#include "core/RefBase.h"
#include "math/Transform.h"
#include "math/Vector3.h"

#include <cstdint>
#include <memory>

class btCollisionShape;
class btConvexHullShape;
class btTriangleMesh;

namespace qalder {

class Mesh;
class Model;
class Proxy;
class Surface;

/// One piece of a proxy's collision geometry: owns its Bullet shape, knows its placement in
/// the body's frame and adds its mass to the proxy. Several geoms, or one off the body's
/// centre, sit in one compound shape on the body. The proxy pointer is not a reference: the
/// proxy detaches its geoms before it gives them up, so a geom a script keeps outlives it
/// harmlessly.
class Geom : public qRefBase
{
public:
    /// Takes the shape off the body (deleting an emptied compound) and deletes it.
    ~Geom() override;

    /// A geom of the same kind, size, density and placement, attached to proxy; the caller
    /// takes the first reference.
    virtual Geom* clone(Proxy* proxy) const = 0;

    /// Moves the shape within the body's compound; the base placement is kept. Nothing
    /// without a proxy.
    void setTransform(const Transform& transform);
    /// Only a compound scales non-uniformly.
    static bool acceptsNonUniformScale(const btCollisionShape* shape);
    /// Whether Bullet may collide the shape: not null, and no convex hull in it (itself or a
    /// compound's child) is still without points.
    static bool isCollidable(const btCollisionShape* shape);
    /// Takes the shape off the proxy's body and forgets the proxy.
    void detach();
    /// Appends the shape's wire frame to the line mesh, placed by place (the world placement
    /// of the geom, without scale). Planes, triangle meshes and terrains draw nothing.
    virtual void addDebugLines(Mesh& /*lines*/, const Transform& /*place*/) const {}

    Proxy* getProxy() const { return proxy_; }
    btCollisionShape* getShape() const { return shape_; }
    float getDensity() const { return density_; }
    const Transform& getTransform() const { return current_; }
    const Transform& getBaseTransform() const { return base_; }

protected:
    explicit Geom(float density) : density_(density) {}
    /// Last step of every constructor: records proxy and placement, puts the shape on the
    /// body and hands the mass to the proxy (a negative mass leaves it alone).
    void attach(Proxy* proxy, const Transform& placement, float mass);

    Proxy* proxy_ = nullptr;
    /// Owned; set by the constructors before anything that may throw after it.
    btCollisionShape* shape_ = nullptr;
    float density_;
    Transform current_;
    Transform base_;

private:
    void applyToBody();
};

/// Effective sizes are the given ones times the placement's scale; the placement's scale does
/// not reach the body.
class BoxGeom : public Geom
{
public:
    BoxGeom(float width, float height, float depth, float density, const Transform& placement, Proxy* proxy);
    Geom* clone(Proxy* proxy) const override;
    void addDebugLines(Mesh& lines, const Transform& place) const override;
    /// Full size: 2 x (inner half extents + margin).
    Vector3 getSize() const;
};

/// A shape round about Z with a radius and a height, scaled by the placement: the radius by
/// the rotated scale's X, the height by its Y.
class AxialGeom : public Geom
{
public:
    float getRadius() const { return radius_; }
    float getHeight() const { return height_; }

protected:
    AxialGeom(float radius, float height, float density, const Transform& placement);
    /// A G of the same radius, height and density at the unscaled placement, on the proxy.
    template <class G> Geom* cloneAs(Proxy* proxy) const;

    float radius_;
    float height_;
};

/// Two spheres along Z; the height is the distance between their centres.
class CapsuleGeom : public AxialGeom
{
public:
    CapsuleGeom(float radius, float height, float density, const Transform& placement, Proxy* proxy);
    Geom* clone(Proxy* proxy) const override;
    void addDebugLines(Mesh& lines, const Transform& place) const override;
};

/// A cone along Z.
class ConeGeom : public AxialGeom
{
public:
    ConeGeom(float radius, float height, float density, const Transform& placement, Proxy* proxy);
    Geom* clone(Proxy* proxy) const override;
    void addDebugLines(Mesh& lines, const Transform& place) const override;
};

/// A cylinder along Z.
class CylinderGeom : public AxialGeom
{
public:
    CylinderGeom(float radius, float height, float density, const Transform& placement, Proxy* proxy);
    Geom* clone(Proxy* proxy) const override;
    void addDebugLines(Mesh& lines, const Transform& place) const override;
};

/// A one-sphere multi-sphere shape; the radius scales by the mean of the placement's scale.
class SphereGeom : public Geom
{
public:
    SphereGeom(float radius, float density, const Transform& placement, Proxy* proxy);
    Geom* clone(Proxy* proxy) const override;
    void addDebugLines(Mesh& lines, const Transform& place) const override;
    float getRadius() const { return radius_; }

private:
    float radius_;
};

/// An infinite plane, static proxies only; no mass.
class PlaneGeom : public Geom
{
public:
    PlaneGeom(const Vector3& normal, float constant, Proxy* proxy);
    Geom* clone(Proxy* proxy) const override;
};

/// A convex hull of mesh triangles, or of points that scripts add one by one. Points are
/// stored scaled by the placement's scale.
class ConvexHullGeom : public Geom
{
public:
    /// Empty.
    ConvexHullGeom(const Transform& placement, Proxy* proxy);
    /// Every triangle of the mesh's whole index array; fatal "Array index out of range!" for
    /// an index past the positions and "Failed to build convex hull!" when no hull results.
    ConvexHullGeom(const Mesh* mesh, const Transform& placement, Proxy* proxy);
    ConvexHullGeom(const Surface* surface, const Transform& placement, Proxy* proxy);
    /// The meshes of the model's surfaces in order; surfaces without a mesh are skipped.
    ConvexHullGeom(const Model* model, const Transform& placement, Proxy* proxy);
    /// A copy of the shape's points, not scaled again.
    ConvexHullGeom(const btConvexHullShape& points, const Transform& placement, Proxy* proxy);
    Geom* clone(Proxy* proxy) const override;
    void addDebugLines(Mesh& lines, const Transform& place) const override;

    /// The point goes through the current placement first.
    void addVertex(const Vector3& point, bool recalculateBounds = true);
    uint32_t getVertexCount() const;
    /// Fatal "Array index out of range!" past the count.
    Vector3 getVertex(uint32_t index) const;

private:
    void buildHull(const Array<const Mesh*>& meshes, const Transform& placement);
};

/// A BVH over mesh triangles, static proxies only; leaves the proxy's mass alone. Copies
/// share the triangle data.
class TriangleMeshGeom : public Geom
{
public:
    /// Fatal "Array index out of range!" for an index past the positions, and "Triangle mesh
    /// has no triangles!" when there is nothing to build on.
    TriangleMeshGeom(const Mesh* mesh, const Transform& placement, Proxy* proxy);
    TriangleMeshGeom(const Surface* surface, const Transform& placement, Proxy* proxy);
    /// Surfaces without a mesh are skipped.
    TriangleMeshGeom(const Model* model, const Transform& placement, Proxy* proxy);
    TriangleMeshGeom(std::shared_ptr<btTriangleMesh> triangles, const Transform& placement, Proxy* proxy);
    ~TriangleMeshGeom() override;
    Geom* clone(Proxy* proxy) const override;

    const std::shared_ptr<btTriangleMesh>& getTriangles() const { return triangles_; }

private:
    void buildShape(const Array<const Mesh*>& meshes, const Transform& placement);

    std::shared_ptr<btTriangleMesh> triangles_;
};

} // namespace qalder
