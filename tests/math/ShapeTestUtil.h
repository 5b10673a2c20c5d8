/*
 * Helpers for the shape tests: a cube built as a Convex, a placement builder that takes position
 * first with rotation and unit scale as defaults, and a bounds check that compares both corners
 * within a tolerance.
 */
#pragma once

#include "MathTestUtil.h"

#include "core/Array.h"
#include "math/AABox.h"
#include "math/Convex.h"
#include "math/Transform.h"

namespace qalder {

// A cube of edge `edge` around the origin as a Convex: 8 corners, 12 triangles.
inline Convex* makeCubeConvex(float edge)
{
    const float h = edge * 0.5f;
    Array<Vector3> vertices;
    for (int k = 0; k < 8; ++k)
        vertices.add(Vector3((k & 1) ? h : -h, (k & 2) ? h : -h, (k & 4) ? h : -h));
    const uint32_t faces[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    Array<uint32_t> indices;
    for (uint32_t index : faces)
        indices.add(index);
    // The caller owns the returned Convex.
    return new Convex(vertices, indices);
}

inline Transform placement(const Vector3& position, const Quaternion& rotation = Quaternion(),
                           const Vector3& scale = Vector3(1, 1, 1))
{
    return Transform(rotation, position, scale);
}

inline void expectBounds(const AABox& box, const Vector3& min, const Vector3& max, float tolerance = 1e-6f)
{
    expectNear(box.min, min, tolerance);
    expectNear(box.max, max, tolerance);
}

} // namespace qalder
