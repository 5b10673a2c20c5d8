#pragma once

#include "core/Array.h"
#include "math/AABox.h"
#include "math/Shape.h"
#include "math/Transform.h"
#include "math/Vector3.h"

// X11's X.h (through SDL_syswm.h) defines Convex as a polygon-shape constant, which would turn
// the class name into a number; the engine never passes polygon shapes to X.
#ifdef Convex
#undef Convex
#endif

namespace qalder {

/// Convex hull given as vertices and triangles. Keeps the local definition, the world vertices
/// of the last update, one record per distinct face direction with the interval the world
/// vertices cover along it, and their axis-aligned bound. Each update recomputes all of it, so
/// it is meant for few-vertex hulls (pyramids, frustums).
class Convex : public Shape
{
public:
    /// A unit face direction and the [min, max] the world vertices cover along it.
    struct Normal
    {
        Vector3 normal;
        float min;
        float max;
    };

    /// Three indices per triangle; a short triangle or an index past the vertices is the
    /// fatal error "Array index out of range!".
    Convex(const Array<Vector3>& vertices, const Array<uint32_t>& indices);
    Convex(const Convex& other) = default;

    /// World vertices = t applied to the local ones (scale, rotation, position).
    void update(const Transform& t) override;
    bool intersects(const Shape& other) const override;
    bool contains(const Shape& other) const override;
    void getBounds(AABox& target) const override;
    void getBoundsTest(BoundsTest& test) const override;
    Shape* clone() const override;

    /// Replaces the definition; the world vertices become the new local ones until the next
    /// update.
    void setGeometry(const Array<Vector3>& vertices, const Array<uint32_t>& indices);

    /// The transform of the last update (identity before).
    const Transform& getTransform() const { return transform_; }
    const Array<Vector3>& getWorldVertices() const { return worldVertices_; }
    const Array<Vector3>& getLocalVertices() const { return localVertices_; }
    const Array<uint32_t>& getIndices() const { return indices_; }
    const Array<Normal>& getNormals() const { return normals_; }
    /// The bound of the world vertices.
    const AABox& getBoundsBox() const { return bounds_; }

protected:
    /// Empty, for shapes that build their own geometry.
    explicit Convex(uint32_t type);
    void updateConvex(const Transform& t);

private:
    void computeNormals();
    void computeBounds();

    Transform transform_;
    Array<Vector3> worldVertices_;
    Array<Vector3> localVertices_;
    Array<uint32_t> indices_;
    Array<Normal> normals_;
    AABox bounds_;
};

} // namespace qalder
