/*
 * Builds triangle meshes for simple shapes (cube, plane, full-screen triangle, capsule, cone,
 * cylinder, sphere) by appending positions and normals in step through addVertex and index triples
 * through addTriangle, and computes an axis-aligned box around a set of points. Each builder
 * returns a fresh mesh from newMesh except createSphereMesh, which shares one mesh per subdivision
 * level through a mutex-guarded cache of weak pointers. The capsule, cone, cylinder and sphere
 * builders check their complexity or level against limits through reportError before any vertex is
 * made.
 */
#include "scene/PrimitiveMeshes.h"

#include "core/Error.h"

#include <cmath>
#include <mutex>

namespace qalder {

namespace {

// fullTurn and halfTurn are a full and a half turn in radians as floats; floatMax is the largest
// finite float and seeds the bounding box.
constexpr float fullTurn = 6.2831855f;
constexpr float halfTurn = 3.1415927f;
constexpr float floatMax = 3.4028235e38f;
// Index counts are 32-bit: the largest complexities whose index counts still fit.
constexpr uint32_t maxCapsuleComplexity = 13375;
constexpr uint32_t maxCylinderComplexity = 26755;
constexpr uint32_t maxConeComplexity = 715827881;
constexpr uint32_t maxSphereLevel = 13;

SharedPtr<Mesh> newMesh()
{
    return SharedPtr<Mesh>(new Mesh());
}

// Positions and normals grow together, so a vertex's normal sits at its position's index; uvs are
// added separately, and only by the builders that need them.
void addVertex(Mesh& mesh, const Vector3& position, const Vector3& normal)
{
    mesh.positions.add(position);
    mesh.normals.add(normal);
}

void addTriangle(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c)
{
    mesh.indices.add(a);
    mesh.indices.add(b);
    mesh.indices.add(c);
}

// The side normal of a ring vertex; a ring of radius 0 has no length to divide by, so it
// takes the direction of its angle.
Vector3 sideNormal(float x, float y, float angle)
{
    // Only x and y count: ring vertices lie in planes of constant z, so the normal is horizontal;
    // (3, 4) gives (0.6, 0.8, 0).
    float length2 = x * x + y * y;
    if (length2 == 0.0f)
        return {std::cos(angle), std::sin(angle), 0.0f};
    float inverse = 1.0f / std::sqrt(length2);
    return Vector3(x, y, 0.0f) * inverse;
}

// The normal of the apex vertex between two side normals: the cone's slant normal there.
Vector3 coneApexNormal(const Vector3& a, const Vector3& b, const Vector3& centre)
{
    // The side normals passed in have zero y, so d is the horizontal direction halfway between two
    // neighbouring rim vertices.
    Vector3 d = (a + b).normalized();
    Vector3 t(d.x, 1.0f, d.z);
    Vector3 u = t.normalized();
    float distance = centre.y * u.y + centre.x * u.x + centre.z * u.z;
    Vector3 p = t * distance;
    return (p - centre).normalized();
}

} // namespace

SharedPtr<Mesh> createCubeMesh()
{
    struct Face
    {
        Vector3 normal;
        Vector3 corners[4];
    };
    // Each face has its own four corners and normal, so the 24 vertices give hard edges on a cube
    // of side 1 centred on the origin.
    static const Face faces[6] = {
        {{1, 0, 0}, {{0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}}},
        {{-1, 0, 0}, {{-0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}}},
        {{0, 1, 0}, {{0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}}},
        {{0, -1, 0}, {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}}},
        {{0, 0, 1}, {{0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}}},
        {{0, 0, -1}, {{0.5f, 0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}}},
    };
    static const Vector2 faceUvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

    SharedPtr<Mesh> result = newMesh();
    Mesh& mesh = *result;
    for (uint32_t f = 0; f < 6; ++f) {
        for (uint32_t k = 0; k < 4; ++k) {
            addVertex(mesh, faces[f].corners[k], faces[f].normal);
            mesh.uvs.add(faceUvs[k]);
        }
        // Face f's corners are vertices 4f to 4f+3; its two triangles share the diagonal from
        // corner 0 to corner 2.
        uint32_t first = 4 * f;
        addTriangle(mesh, first, first + 1, first + 2);
        addTriangle(mesh, first, first + 2, first + 3);
    }
    return result;
}

SharedPtr<Mesh> createPlaneMesh(float width, float height)
{
    float w = width * 0.5f;
    float h = height * 0.5f;
    SharedPtr<Mesh> result = newMesh();
    Mesh& mesh = *result;
    // A quad in the xz-plane centred on the origin, width along x and height along z, facing -y;
    // width 2 and height 4 put the corners at x ±1 and z ±2.
    const Vector3 normal(0.0f, -1.0f, 0.0f);
    addVertex(mesh, {-w, 0.0f, -h}, normal);
    addVertex(mesh, {w, 0.0f, -h}, normal);
    addVertex(mesh, {w, 0.0f, h}, normal);
    addVertex(mesh, {-w, 0.0f, h}, normal);
    mesh.uvs.add({0.0f, 0.0f});
    mesh.uvs.add({1.0f, 0.0f});
    mesh.uvs.add({1.0f, 1.0f});
    mesh.uvs.add({0.0f, 1.0f});
    addTriangle(mesh, 0, 1, 2);
    addTriangle(mesh, 0, 2, 3);
    return result;
}

SharedPtr<Mesh> createScreenTriangleMesh()
{
    SharedPtr<Mesh> result = newMesh();
    Mesh& mesh = *result;
    const Vector3 normal(0.0f, 0.0f, -1.0f);
    // Corners at -1 and 3 make the legs twice the width of the [-1, 1] square, so the square lies
    // wholly inside the triangle, whose long edge passes through (1, 1).
    addVertex(mesh, {-1.0f, -1.0f, 1.0f}, normal);
    addVertex(mesh, {3.0f, -1.0f, 1.0f}, normal);
    addVertex(mesh, {-1.0f, 3.0f, 1.0f}, normal);
    mesh.uvs.add({0.0f, 1.0f});
    mesh.uvs.add({0.0f, -1.0f});
    mesh.uvs.add({2.0f, 1.0f});
    // Both windings, so that face culling never drops it.
    addTriangle(mesh, 0, 1, 2);
    addTriangle(mesh, 2, 1, 0);
    return result;
}

SharedPtr<Mesh> createCapsuleMesh(float radius, float length, uint32_t complexity)
{
    if (complexity > maxCapsuleComplexity)
        reportError(1, "Capsule complexity is too big.");
    // A sphere of n rings and n segments, its lower half moved down and its upper half up by
    // half the length; the normals stay those of the sphere.
    const uint32_t n = 2 * complexity + 4;
    // n rings by n segments, with ring = n+1 vertices per ring because the seam column at phi 0
    // and at a full turn is doubled; complexity 0 gives n = 4 and a 5 by 5 grid of 25 vertices.
    const uint32_t ring = n + 1;
    SharedPtr<Mesh> result = newMesh();
    Mesh& mesh = *result;
    mesh.positions.setCapacity(ring * ring);
    mesh.normals.setCapacity(ring * ring);
    // 2n(n-1) triangles: each of the n bands gets two per segment, except the two pole bands,
    // which get one.
    mesh.indices.setCapacity(6 * n * (n - 1));

    for (uint32_t i = 0; i <= n; ++i) {
        // theta runs from 0 at the lower pole (z0 = -radius) to a half turn at the upper pole.
        float theta = (static_cast<float>(i) * halfTurn) / static_cast<float>(n);
        float z0 = -std::cos(theta) * radius;
        float r = std::sin(theta) * radius;
        // n is even, so ring n/2 is the equator and stays with the lower half, and the band
        // between rings n/2 and n/2+1 spans the straight part; for n = 4, rings 0 to 2 move down
        // and rings 3 and 4 move up.
        float offset = i > n / 2 ? length * 0.5f : -length * 0.5f;
        for (uint32_t j = 0; j <= n; ++j) {
            float phi = (static_cast<float>(j) * fullTurn) / static_cast<float>(n);
            float x = std::cos(phi) * r;
            float y = std::sin(phi) * r;
            float length2 = x * x + y * y + z0 * z0;
            // Radius 0 collapses the sphere to a segment: point the normals along the axis.
            Vector3 normal = length2 == 0.0f ? Vector3(0.0f, 0.0f, i > n / 2 ? 1.0f : -1.0f)
                                             : Vector3(x, y, z0) * (1.0f / std::sqrt(length2));
            addVertex(mesh, {x, y, z0 + offset}, normal);
        }
    }

    // Triangles with two corners on one pole would be degenerate: the pole bands get one
    // triangle per segment.
    for (uint32_t i = 1; i <= n; ++i) {
        for (uint32_t j = 1; j <= n; ++j) {
            // a is vertex j of ring i and b is the same column on ring i-1; j starts at 1 so that
            // a-1 and b-1 reach the previous column.
            uint32_t a = i * ring + j;
            uint32_t b = (i - 1) * ring + j;
            // Ring n is the upper pole and ring 0 the lower one: in each pole band, the triangle
            // skipped is the one that would have two corners on the pole.
            if (i != n)
                addTriangle(mesh, a, a - 1, b - 1);
            if (i != 1)
                addTriangle(mesh, a, b - 1, b);
        }
    }
    return result;
}

SharedPtr<Mesh> createConeMesh(float radius, float length, uint32_t complexity)
{
    if (complexity == 0)
        reportError(1, "Cone complexity is too small. Bigger than 0 plox.");
    if (complexity > maxConeComplexity)
        reportError(1, "Cone complexity is too big.");
    // The rim gets complexity+1 segments, each rim point after the first made by turning the
    // previous offset by step; complexity 3 gives four segments a quarter turn apart.
    const uint32_t segments = complexity + 1;
    const float step = fullTurn / static_cast<float>(segments);
    const float cosStep = std::cos(step);
    const float sinStep = std::sin(step);
    // The apex is at the origin and the base disc lies at height length around centre; baseNormal
    // is centre's direction, +y for a positive length.
    const Vector3 centre(0.0f, length, 0.0f);
    const Vector3 baseNormal = centre.normalized();

    SharedPtr<Mesh> result = newMesh();
    Mesh& mesh = *result;
    Vector3 offset(0.0f, 0.0f, radius);
    Vector3 firstSide = offset.normalized();
    // Vertex 0 is the base centre; the first rim point appears twice, with its side normal for the
    // slant and with the base normal for the disc, so the rim edge stays hard.
    addVertex(mesh, centre, baseNormal);
    addVertex(mesh, centre + offset, firstSide);
    addVertex(mesh, centre + offset, baseNormal);

    // Each rim offset turns the previous one, so rounding accumulates as it always has.
    Vector3 previousSide = firstSide;
    // Step k appends vertex 3k (an apex, with a normal between rim points k-1 and k), 3k+1 (rim,
    // side normal) and 3k+2 (rim, base normal).
    for (uint32_t k = 1; k <= complexity; ++k) {
        float x = offset.x * cosStep - offset.z * sinStep;
        float z = offset.x * sinStep + offset.z * cosStep;
        offset = Vector3(x, 0.0f, z);
        Vector3 side = offset;
        side.normalize();
        Vector3 rim(x, length, z);
        addVertex(mesh, {0.0f, 0.0f, 0.0f}, coneApexNormal(previousSide, side, centre));
        addVertex(mesh, rim, side);
        addVertex(mesh, rim, baseNormal);
        previousSide = side;
    }
    // A last apex copy, index 3*complexity+3, closes the seam between the final rim point and the
    // first; complexity 3 gives 13 vertices.
    addVertex(mesh, {0.0f, 0.0f, 0.0f}, coneApexNormal(previousSide, firstSide, centre));

    // For each segment, the slant triangle joins rim side vertices 3k-2 and 3k+1 through apex 3k,
    // and the base triangle fans from vertex 0 over base vertices 3k-1 and 3k+2.
    for (uint32_t k = 1; k <= complexity; ++k) {
        addTriangle(mesh, 3 * k + 1, 3 * k, 3 * k - 2);
        addTriangle(mesh, 0, 3 * k + 2, 3 * k - 1);
    }
    const uint32_t last = 3 * complexity + 3;
    // The closing segment uses the first rim pair, vertices 1 and 2, together with the last apex.
    addTriangle(mesh, 1, last, 3 * complexity + 1);
    addTriangle(mesh, 0, 2, 3 * complexity + 2);
    return result;
}

SharedPtr<Mesh> createConeMesh(float angle, uint32_t complexity)
{
    // At length 1 the base radius tan(angle) makes angle the half-angle between the axis and the
    // slant.
    return createConeMesh(std::tan(angle), 1.0f, complexity);
}

SharedPtr<Mesh> createCylinderMesh(float radius, float length, uint32_t complexity)
{
    if (complexity == 0)
        reportError(1, "Cylinder complexity is too small. Bigger than 0 plox.");
    if (complexity > maxCylinderComplexity)
        reportError(1, "Cylinder complexity is too big.");
    // c segments per ring, h bands of rings on each cap, and ring = c+1 vertices per ring with the
    // seam doubled; complexity 4 gives h = 2 and cap radii 0, r/2 and r.
    const uint32_t c = complexity;
    const uint32_t h = complexity / 2;
    const uint32_t ring = c + 1;
    const float bottom = -length * 0.5f;
    const float top = length * 0.5f;

    SharedPtr<Mesh> result = newMesh();
    Mesh& mesh = *result;
    // A null capNormal marks a side ring, whose vertices get horizontal normals from sideNormal.
    auto addRing = [&](float ringRadius, float z, const Vector3* capNormal) {
        for (uint32_t j = 0; j <= c; ++j) {
            float alpha = (static_cast<float>(j) * fullTurn) / static_cast<float>(c);
            float x = std::cos(alpha) * ringRadius;
            float y = std::sin(alpha) * ringRadius;
            addVertex(mesh, {x, y, z}, capNormal ? *capNormal : sideNormal(x, y, alpha));
        }
    };
    // Without bands (complexity 1) the cap rings are unused: they sit at the centre.
    auto capRadius = [&](uint32_t i) {
        return h == 0 ? 0.0f : (static_cast<float>(i) / static_cast<float>(h)) * radius;
    };
    const Vector3 down(0.0f, 0.0f, -1.0f);
    const Vector3 up(0.0f, 0.0f, 1.0f);
    // Layout: lower cap rings 0 to h, upper cap rings h+1 to 2h+1, then the bottom and top side
    // rings at side0 and side1, which repeat the cap edge positions with side normals. Complexity
    // 4 gives 3+3+2 rings of 5, 40 vertices, with side0 = 30 and side1 = 35.
    for (uint32_t i = 0; i <= h; ++i)
        addRing(capRadius(i), bottom, &down);
    for (uint32_t i = 0; i <= h; ++i)
        addRing(capRadius(i), top, &up);
    addRing(radius, bottom, nullptr);
    addRing(radius, top, nullptr);

    auto lower = [&](uint32_t i, uint32_t j) { return i * ring + j; };
    auto upper = [&](uint32_t i, uint32_t j) { return (h + 1 + i) * ring + j; };
    const uint32_t side0 = 2 * (h + 1) * ring;
    const uint32_t side1 = side0 + ring;
    for (uint32_t i = 0; i < h; ++i) {
        for (uint32_t j = 0; j < c; ++j) {
            addTriangle(mesh, lower(i + 1, j + 1), lower(i + 1, j), lower(i, j));
            // Ring 0 has radius 0, so all its vertices coincide: the innermost band gets one
            // triangle per segment because the other would be degenerate.
            if (i != 0)
                addTriangle(mesh, lower(i + 1, j + 1), lower(i, j), lower(i, j + 1));
        }
    }
    for (uint32_t i = 0; i < h; ++i) {
        for (uint32_t j = 0; j < c; ++j) {
            // The same bands as the lower cap, each triangle wound the other way, so the top faces
            // the opposite direction.
            addTriangle(mesh, upper(i + 1, j + 1), upper(i, j), upper(i + 1, j));
            if (i != 0)
                addTriangle(mesh, upper(i + 1, j + 1), upper(i, j + 1), upper(i, j));
        }
    }
    // Two triangles per segment join the bottom and top side rings.
    for (uint32_t j = 0; j < c; ++j) {
        addTriangle(mesh, side1 + j + 1, side1 + j, side0 + j);
        addTriangle(mesh, side1 + j + 1, side0 + j, side0 + j + 1);
    }
    return result;
}

SharedPtr<Mesh> createSphereMesh(uint32_t level)
{
    if (level > maxSphereLevel)
        reportError(1, "Sphere level is too big.");
    // Entry k: the mesh last built for level k. The renderer's debug drawing asks for level 3
    // from worker threads while a script may grow the cache: the lock keeps the array whole.
    static std::mutex cacheMutex;
    // Weak entries never keep a mesh alive, so a level whose users have all let go is built again
    // on the next call.
    static Array<WeakPtr<Mesh>> cache;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        if (level < cache.count()) {
            if (SharedPtr<Mesh> cached = cache[level].lock())
                return cached;
        }
    }

    // Built without the lock held; the lock is taken again only to look up and store.
    SharedPtr<Mesh> result = newMesh();
    Mesh& mesh = *result;
    const float k = 1.0f / std::sqrt(2.0f);
    // The octahedron's six unit vertices, poles on z and four around the equator, with its eight
    // triangles below.
    const Vector3 octahedron[6] = {{0, 0, 1}, {-k, k, 0}, {-k, -k, 0}, {k, -k, 0}, {k, k, 0}, {0, 0, -1}};
    for (const Vector3& p : octahedron)
        mesh.positions.add(p);
    static const uint32_t octahedronIndices[24] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1,
                                                   5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4};
    for (uint32_t index : octahedronIndices)
        mesh.indices.add(index);

    // Each pass splits every triangle into four; midpoints are not shared between neighbours.
    for (uint32_t pass = 0; pass < level; ++pass) {
        // The count is taken before the pass, so triangles appended during it are not split again.
        // Each pass multiplies the triangles by four and adds three positions per old triangle:
        // level 1 has 30 positions and 32 triangles, level 2 has 126 and 128.
        const uint32_t triangles = mesh.indices.count() / 3;
        for (uint32_t t = 0; t < triangles; ++t) {
            uint32_t a = mesh.indices[3 * t];
            uint32_t b = mesh.indices[3 * t + 1];
            uint32_t c = mesh.indices[3 * t + 2];
            // Copies: adding positions may move the array.
            Vector3 pa = mesh.positions[a];
            Vector3 pb = mesh.positions[b];
            Vector3 pc = mesh.positions[c];
            // Midpoints are pushed back onto the unit sphere; the index each add returns names the
            // new vertex.
            uint32_t ab = mesh.positions.add(((pb + pa) * 0.5f).normalized());
            uint32_t bc = mesh.positions.add(((pc + pb) * 0.5f).normalized());
            uint32_t ca = mesh.positions.add(((pc + pa) * 0.5f).normalized());
            addTriangle(mesh, a, ab, ca);
            addTriangle(mesh, ab, b, bc);
            addTriangle(mesh, ca, bc, c);
            // The original slot becomes the middle triangle; the other three were appended above.
            mesh.indices[3 * t] = ab;
            mesh.indices[3 * t + 1] = bc;
            mesh.indices[3 * t + 2] = ca;
        }
    }
    // Every position lies on the unit sphere, so each position is its own normal.
    mesh.normals = mesh.positions;

    std::lock_guard<std::mutex> lock(cacheMutex);
    // Another thread may have built the same level meanwhile: share the one entered first.
    if (level < cache.count()) {
        if (SharedPtr<Mesh> cached = cache[level].lock())
            return cached;
    }
    // Pads with empty entries up to this level's slot.
    while (cache.count() <= level)
        cache.add(WeakPtr<Mesh>());
    cache[level] = result;
    return result;
}

AABox computeBoundingBox(const Array<Vector3>& points)
{
    // Starts inverted so that the first point sets both corners; an empty array returns this
    // inverted box.
    Vector3 min(floatMax, floatMax, floatMax);
    Vector3 max(-floatMax, -floatMax, -floatMax);
    for (const Vector3& p : points) {
        min.min(p);
        max.max(p);
    }
    return AABox(min, max);
}

} // namespace qalder
