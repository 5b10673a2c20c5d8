#pragma once

#include "core/Array.h"
#include "core/SharedPtr.h"
#include "math/AABox.h"
#include "math/Sphere.h"
#include "math/Vector3.h"
#include "resources/Mesh.h"

#include <cstdint>

namespace qalder {

// Builders of the engine's primitive shapes. Each returns a new unnamed Mesh (RK_UNTYPED) whose
// caller is its first owner, with positions, normals, indices (three per triangle, counter-
// clockwise seen from the side the normals point to) and, for cube, plane and screen triangle
// only, texture coordinates. Any thread; the sphere builder shares its meshes per level.

/// Unit cube around the origin: 24 vertices (four per face, faces +X, -X, +Y, -Y, +Z, -Z),
/// 36 indices.
SharedPtr<Mesh> createCubeMesh();
/// width x height rectangle in the X-Z plane facing -Y: 4 vertices, 6 indices.
SharedPtr<Mesh> createPlaneMesh(float width, float height);
/// One triangle covering -1..1 in X and Y at z = 1, listed in both windings: 3 vertices,
/// 6 indices.
SharedPtr<Mesh> createScreenTriangleMesh();
/// Capsule along Z, total length length + 2 x radius: n = 2 x complexity + 4 segments and
/// rings, (n + 1)^2 vertices and 6n(n - 1) indices. A complexity whose counts would not fit
/// 32-bit indices is the fatal error "Capsule complexity is too big.".
SharedPtr<Mesh> createCapsuleMesh(float radius, float length, uint32_t complexity);
/// Cone with its apex at the origin and its base disc of that radius at y = length, facing
/// +Y: complexity + 1 segments, 3 x complexity + 4 vertices. Complexity 0 is the fatal error
/// "Cone complexity is too small. Bigger than 0 plox."; one whose counts would not fit 32-bit
/// indices "Cone complexity is too big.".
SharedPtr<Mesh> createConeMesh(float radius, float length, uint32_t complexity);
/// Cone of length 1 whose half opening angle (radians) is angle.
SharedPtr<Mesh> createConeMesh(float angle, uint32_t complexity);
/// Capped cylinder along Z: complexity segments, caps in complexity / 2 bands. Complexity 0
/// is the fatal error "Cylinder complexity is too small. Bigger than 0 plox."; one whose counts
/// would not fit 32-bit indices "Cylinder complexity is too big.".
SharedPtr<Mesh> createCylinderMesh(float radius, float length, uint32_t complexity);
/// Unit sphere made by subdividing an octahedron level times: 8 x 4^level - 2 vertices,
/// 24 x 4^level indices. While a mesh of that level is held anywhere the same mesh is
/// returned. A level above 13 (more indices than 32 bits count) is the fatal error
/// "Sphere level is too big.".
SharedPtr<Mesh> createSphereMesh(uint32_t level);

/// Smallest axis-aligned box around the points; an empty list gives min +max float and max
/// -max float.
AABox computeBoundingBox(const Array<Vector3>& points);

} // namespace qalder
