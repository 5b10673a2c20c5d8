/*
 * Checks the primitive mesh builders against expected counts, bounds, UV ranges and winding, then
 * pins down exact layouts, per-level sphere sharing, fatal errors on bad complexity, zero-radius
 * normals, the bounding-box helper and concurrent sphere requests. shapeCases supplies one row per
 * shape. The table test builds each mesh and bounds only the vertices its indices reach. It then
 * uses windingAgainstNormals to check that each triangle's counter-clockwise face agrees with its
 * corner normals. The layout tests fix individual vertex and index values that the table rows
 * can't express.
 */
#include "scene/PrimitiveMeshes.h"
#include "tests/scene/SceneTestUtil.h"
#include "tests/support/FatalError.h"
#include "tests/support/VectorNear.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace qalder;

namespace {

// Absolute tolerance for unit-length normals and apex normal components.
constexpr float tolerance = 1e-5f;

// Copies the indices into a std::vector so a whole index list can be compared with EXPECT_EQ
// against a braced literal.
std::vector<uint32_t> indicesOf(const Mesh& mesh)
{
    return std::vector<uint32_t>(mesh.indices.begin(), mesh.indices.end());
}

// Whether the triangle's counter-clockwise face looks the way its corner normals point:
// 1 yes, -1 no, 0 degenerate.
int windingAgainstNormals(const Mesh& mesh, uint32_t t)
{
    // Triangle t occupies indices 3t to 3t+2, so t must be below indices.count() / 3.
    uint32_t a = mesh.indices[3 * t], b = mesh.indices[3 * t + 1], c = mesh.indices[3 * t + 2];
    // The cross product of edges a→b and a→c points out of the counter-clockwise side, and its
    // length is twice the triangle's area.
    Vector3 face = (mesh.positions[b] - mesh.positions[a]).cross(mesh.positions[c] - mesh.positions[a]);
    // A squared length under 1e-12 means an area under 5e-7, which is treated as no face at all,
    // so neither winding is counted.
    if (face.length2() < 1e-12f)
        return 0;
    // Only the sign of the dot product matters, so the normals are summed rather than averaged;
    // e.g. face (0,0,2) with all normals (0,0,1) gives 6 > 0 and returns 1.
    Vector3 normals = mesh.normals[a] + mesh.normals[b] + mesh.normals[c];
    return face.dot(normals) > 0.0f ? 1 : -1;
}

// One row of expectations for a built mesh; bounds cover only vertices referenced by indices, and
// UV bounds are exact per-component extremes.
struct ShapeCase
{
    const char* name;
    std::function<SharedPtr<Mesh>()> build;
    // Expected count of both positions and normals; indices is the expected index count, three per
    // triangle.
    uint32_t vertices;
    uint32_t indices;
    Vector3 boundsMin;
    Vector3 boundsMax;
    // When false, the mesh must carry no UVs and uvMin and uvMax are ignored.
    bool hasUvs;
    Vector2 uvMin;
    Vector2 uvMax;
    // The screen triangle lists its one triangle in both windings.
    bool bothWindings = false;
    // Set where every triangle is degenerate, which lifts the need for at least one front-facing
    // triangle.
    bool degenerate = false;
};

// The counts follow patterns the builders keep. Cones have complexity+1 segments, with
// 3·segments+1 vertices and 6·segments indices (4 segments: 13 and 24). Capsules have
// (2·complexity+5)² vertices. Spheres at level L have 8·4^L−2 vertices and 24·4^L indices (level
// 2: 126 and 384).
std::vector<ShapeCase> shapeCases()
{
    // none fills the UV bounds of shapes without UVs; unit0 and unit1 span the full 0..1 texture
    // square.
    const Vector2 unit0(0, 0), unit1(1, 1), none(0, 0);
    return {
        {"cube",
         [] { return createCubeMesh(); },
         24,
         36,
         {-0.5f, -0.5f, -0.5f},
         {0.5f, 0.5f, 0.5f},
         true,
         unit0,
         unit1},
        {"plane 2x4", [] { return createPlaneMesh(2, 4); }, 4, 6, {-1, 0, -2}, {1, 0, 2}, true, unit0, unit1},
        {"screen triangle",
         [] { return createScreenTriangleMesh(); },
         3,
         6,
         {-1, -1, 1},
         {3, 3, 1},
         true,
         {0, -1},
         {2, 1},
         true},
        {"capsule complexity 0",
         [] { return createCapsuleMesh(1, 1, 0); },
         25,
         72,
         {-1, -1, -1.5f},
         {1, 1, 1.5f},
         false,
         none,
         none},
        {"capsule complexity 2",
         [] { return createCapsuleMesh(0.5f, 3, 2); },
         81,
         336,
         {-0.5f, -0.5f, -2},
         {0.5f, 0.5f, 2},
         false,
         none,
         none},
        {"cone 4 segments", [] { return createConeMesh(1, 2, 3); }, 13, 24, {-1, 0, -1}, {1, 2, 1}, false, none, none},
        {"cone 3 segments",
         [] { return createConeMesh(2, 1, 2); },
         10,
         18,
         {-1.7320508f, 0, -1},
         {1.7320508f, 1, 2},
         false,
         none,
         none},
        {"cone by angle",
         [] { return createConeMesh(0.7853982f, 7); },
         25,
         48,
         {-1, 0, -1},
         {1, 1, 1},
         false,
         none,
         none},
        // Its side is one line: the seam repeats the single segment's start.
        {"cylinder complexity 1",
         [] { return createCylinderMesh(1, 2, 1); },
         8,
         6,
         {1, 0, -1},
         {1, 0, 1},
         false,
         none,
         none,
         false,
         true},
        {"cylinder complexity 3",
         [] { return createCylinderMesh(1, 2, 3); },
         24,
         36,
         {-0.5f, -0.8660254f, -1},
         {1, 0.8660254f, 1},
         false,
         none,
         none},
        {"cylinder complexity 4",
         [] { return createCylinderMesh(1, 2, 4); },
         40,
         96,
         {-1, -1, -1},
         {1, 1, 1},
         false,
         none,
         none},
        {"cylinder complexity 9",
         [] { return createCylinderMesh(2, 5, 8); },
         108,
         384,
         {-2, -2, -2.5f},
         {2, 2, 2.5f},
         false,
         none,
         none},
        {"sphere level 0",
         [] { return createSphereMesh(0); },
         6,
         24,
         {-0.70710677f, -0.70710677f, -1},
         {0.70710677f, 0.70710677f, 1},
         false,
         none,
         none},
        {"sphere level 1", [] { return createSphereMesh(1); }, 30, 96, {-1, -1, -1}, {1, 1, 1}, false, none, none},
        {"sphere level 2", [] { return createSphereMesh(2); }, 126, 384, {-1, -1, -1}, {1, 1, 1}, false, none, none},
        {"sphere level 3", [] { return createSphereMesh(3); }, 510, 1536, {-1, -1, -1}, {1, 1, 1}, false, none, none},
    };
}

} // namespace

TEST(PrimitiveMeshes, EveryShapeIsAWellFormedOutwardFacingMesh)
{
    // SCOPED_TRACE tags each failure with the shape's name; a failed ASSERT ends the whole test,
    // so the remaining shapes are then skipped.
    for (const ShapeCase& c : shapeCases()) {
        SCOPED_TRACE(c.name);
        SharedPtr<Mesh> mesh = c.build();
        ASSERT_TRUE(mesh);
        // Freshly built meshes have kind 0, no name, no colours and no bone weights.
        EXPECT_EQ(mesh->kind, 0);
        EXPECT_TRUE(mesh->name.isEmpty());
        // Asserted so the index and normal loops below can't read past the arrays.
        ASSERT_EQ(mesh->positions.count(), c.vertices);
        ASSERT_EQ(mesh->normals.count(), c.vertices);
        ASSERT_EQ(mesh->indices.count(), c.indices);
        EXPECT_TRUE(mesh->colours.isEmpty());
        EXPECT_TRUE(mesh->boneWeights.isEmpty());

        // Every index must address an existing vertex before positions are looked up through it.
        for (uint32_t index : mesh->indices)
            ASSERT_LT(index, c.vertices);
        for (const Vector3& normal : mesh->normals)
            ASSERT_NEAR(normal.length(), 1.0f, tolerance);

        // The corners of the cylinder's complexity-1 caps are unused: bound what is drawn.
        Array<Vector3> drawn;
        // Shared vertices repeat in drawn, which doesn't change the box, while vertices no
        // triangle uses stay out of it.
        for (uint32_t index : mesh->indices)
            drawn.add(mesh->positions[index]);
        AABox box = computeBoundingBox(drawn);
        expectNear(box.min, c.boundsMin);
        expectNear(box.max, c.boundsMax);

        if (c.hasUvs) {
            ASSERT_EQ(mesh->uvs.count(), c.vertices);
            // Starts outside any plausible UV so the first UV replaces both; exact equality is
            // expected because UV corners are exact values such as 0, 1, -1 and 2.
            Vector2 low(1e9f, 1e9f), high(-1e9f, -1e9f);
            for (const Vector2& uv : mesh->uvs) {
                low = Vector2(std::min(low.x, uv.x), std::min(low.y, uv.y));
                high = Vector2(std::max(high.x, uv.x), std::max(high.y, uv.y));
            }
            EXPECT_EQ(low.x, c.uvMin.x);
            EXPECT_EQ(low.y, c.uvMin.y);
            EXPECT_EQ(high.x, c.uvMax.x);
            EXPECT_EQ(high.y, c.uvMax.y);
        } else {
            EXPECT_TRUE(mesh->uvs.isEmpty());
        }

        // Degenerate triangles count toward neither front nor back.
        uint32_t triangles = c.indices / 3, front = 0, back = 0;
        for (uint32_t t = 0; t < triangles; ++t) {
            int winding = windingAgainstNormals(*mesh, t);
            front += winding > 0;
            back += winding < 0;
            // Unless bothWindings is set, one triangle facing against its normals fails the shape,
            // though the loop still reports the rest.
            if (!c.bothWindings && winding < 0)
                ADD_FAILURE() << "triangle " << t << " faces away from its normals";
        }
        // Every shape except the degenerate cylinder needs at least one front-facing triangle, so
        // a mesh made only of degenerate triangles can't pass.
        if (!c.degenerate) {
            EXPECT_GT(front, 0u);
        }
        // The screen triangle lists one triangle forwards and backwards, giving front 1 and back
        // 1.
        if (c.bothWindings) {
            EXPECT_EQ(front, back);
        }
    }
}

TEST(PrimitiveMeshes, CubeAndPlaneLayouts)
{
    // With six indices per face, the third face's two triangles sit at indices 12 to 17 and fan
    // from vertex 8.
    SharedPtr<Mesh> cube = createCubeMesh();
    // Face +Y is the third face: vertices 8 to 11.
    expectNear(cube->positions[8], {0.5f, 0.5f, -0.5f}, 0.0f);
    expectNear(cube->normals[8], {0, 1, 0}, 0.0f);
    // The face's UVs run from (0,0) at its first corner to (1,1) at its third, diagonally
    // opposite.
    EXPECT_EQ(cube->uvs[8].x, 0.0f);
    EXPECT_EQ(cube->uvs[8].y, 0.0f);
    EXPECT_EQ(cube->uvs[10].x, 1.0f);
    EXPECT_EQ(cube->uvs[10].y, 1.0f);
    std::vector<uint32_t> faceIndices(cube->indices.begin() + 12, cube->indices.begin() + 18);
    EXPECT_EQ(faceIndices, (std::vector<uint32_t>{8, 9, 10, 8, 10, 11}));

    SharedPtr<Mesh> plane = createPlaneMesh(2, 4);
    const Vector3 corners[4] = {{-1, 0, -2}, {1, 0, -2}, {1, 0, 2}, {-1, 0, 2}};
    for (uint32_t i = 0; i < 4; ++i) {
        expectNear(plane->positions[i], corners[i], 0.0f);
        // The plane lies at y = 0 with every normal along -Y, spanning 2 in x and 4 in z.
        expectNear(plane->normals[i], {0, -1, 0}, 0.0f);
    }
    EXPECT_EQ(indicesOf(*plane), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));

    SharedPtr<Mesh> screen = createScreenTriangleMesh();
    // The second triangle is the first reversed, which is what bothWindings expects.
    EXPECT_EQ(indicesOf(*screen), (std::vector<uint32_t>{0, 1, 2, 2, 1, 0}));
    // This UV below zero is why the table's UV range for the screen triangle starts at y = -1.
    EXPECT_EQ(screen->uvs[1].y, -1.0f);
}

TEST(PrimitiveMeshes, CapsuleLayout)
{
    // For radius 1, length 1 and complexity 1, the poles sit at half the length plus the radius,
    // 0.5 + 1 = 1.5, and consecutive rings are 7 vertices apart.
    SharedPtr<Mesh> capsule = createCapsuleMesh(1, 1, 1);
    ASSERT_EQ(capsule->positions.count(), 49u);
    ASSERT_EQ(capsule->indices.count(), 180u);
    expectNear(capsule->positions[0], {0, 0, -1.5f});
    expectNear(capsule->positions[48], {0, 0, 1.5f});
    // The first triangle joins ring 1 (vertices 7 and 8) to vertex 0 at the bottom pole.
    EXPECT_EQ(capsule->indices[0], 8u);
    EXPECT_EQ(capsule->indices[1], 7u);
    EXPECT_EQ(capsule->indices[2], 0u);
    // The straight band lies between the equator ring (3) and ring 4; its normals are radial.
    expectNear(capsule->positions[3 * 7], {1, 0, -0.5f});
    // The ring above the band sits 30 degrees up the cap, so x = cos 30° = 0.8660254 and z = 0.5 +
    // sin 30° = 1.0.
    expectNear(capsule->positions[4 * 7], {0.8660254f, 0, 0.5f + 0.5f});
    expectNear(capsule->normals[3 * 7], {1, 0, 0});
    // The seam repeats the first column.
    expectNear(capsule->positions[3 * 7 + 6], capsule->positions[3 * 7]);
}

TEST(PrimitiveMeshes, ConeLayout)
{
    // Radius 1, length 2 and complexity 3 give four segments. After base centre 0, each segment
    // adds a side rim vertex, a base rim vertex and its own apex. Its six indices are a side
    // triangle followed by a base triangle from centre 0, and the last segment wraps back to
    // vertices 1 and 2.
    SharedPtr<Mesh> cone = createConeMesh(1, 2, 3);
    EXPECT_EQ(indicesOf(*cone),
              (std::vector<uint32_t>{4, 3, 1, 0, 5, 2, 7, 6, 4, 0, 8, 5, 10, 9, 7, 0, 11, 8, 1, 12, 10, 0, 2, 11}));
    // The base sits at y = 2 and the apex at the origin, so the cone opens along +Y.
    expectNear(cone->positions[0], {0, 2, 0});
    expectNear(cone->positions[1], {0, 2, 1});
    expectNear(cone->positions[4], {-1, 2, 0});
    // Side rim vertices carry horizontal radial normals, while base rim copies such as vertex 5
    // face +Y.
    expectNear(cone->normals[4], {-1, 0, 0});
    expectNear(cone->normals[5], {0, 1, 0});
    // The apexes are separate vertices 3, 6, 9 and 12, each exactly at the origin and all with the
    // same y normal component.
    for (uint32_t apex : {3u, 6u, 9u, 12u}) {
        SCOPED_TRACE(apex);
        expectNear(cone->positions[apex], {0, 0, 0}, 0.0f);
        EXPECT_NEAR(cone->normals[apex].y, -0.3826834f, tolerance);
    }

    // The half-angle form: length 1, radius tan(angle).
    SharedPtr<Mesh> byAngle = createConeMesh(0.7853982f, 40);
    EXPECT_EQ(byAngle->positions.count(), 124u);
    expectNear(byAngle->positions[1], {0, 1, 1});

    // Complexity 1: two segments, a flat cone.
    SharedPtr<Mesh> flat = createConeMesh(1, 1, 1);
    EXPECT_EQ(flat->positions.count(), 7u);
    EXPECT_EQ(flat->indices.count(), 12u);
}

TEST(PrimitiveMeshes, CylinderLayout)
{
    // The -Z cap starts at vertex 0, the +Z cap at 8 and the side at 16, where positions sit at
    // half length ±1 with radial normals.
    SharedPtr<Mesh> cylinder = createCylinderMesh(1, 2, 3);
    EXPECT_EQ(cylinder->indices[0], 5u);
    EXPECT_EQ(cylinder->indices[1], 4u);
    EXPECT_EQ(cylinder->indices[2], 0u);
    expectNear(cylinder->normals[0], {0, 0, -1}, 0.0f);
    expectNear(cylinder->normals[8], {0, 0, 1}, 0.0f);
    expectNear(cylinder->positions[16], {1, 0, -1});
    expectNear(cylinder->normals[16], {1, 0, 0});

    // Complexity 1 has no cap bands: only the side's two triangles.
    SharedPtr<Mesh> thin = createCylinderMesh(1, 2, 1);
    // Only side vertices 4 to 7 are drawn and vertices 0 to 3 go unused, which is why the table
    // bounds only drawn vertices.
    EXPECT_EQ(indicesOf(*thin), (std::vector<uint32_t>{7, 6, 4, 7, 4, 5}));
}

TEST(PrimitiveMeshes, SphereSubdividesWithoutSharingMidpoints)
{
    // Level 0 is an octahedron: vertex 0 fans over ring vertices 1 to 4, and vertex 5 fans over
    // the same ring in reverse order.
    SharedPtr<Mesh> octahedron = createSphereMesh(0);
    EXPECT_EQ(indicesOf(*octahedron),
              (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4}));
    // Ring vertices sit at ±√½ rather than on the axes, matching the level-0 bounds of 0.70710677
    // in the table.
    EXPECT_EQ(octahedron->positions[1].x, -0.70710677f);

    SharedPtr<Mesh> level1 = createSphereMesh(1);
    std::vector<uint32_t> indices = indicesOf(*level1);
    // Subdivision appends three fresh midpoint vertices per parent triangle instead of sharing
    // them, so level 1 has 6 + 8·3 = 30 vertices and level 2 has 30 + 32·3 = 126.
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 3), (std::vector<uint32_t>{6, 7, 8}));
    EXPECT_EQ(std::vector<uint32_t>(indices.begin() + 24, indices.begin() + 27), (std::vector<uint32_t>{0, 6, 8}));
    for (uint32_t i = 0; i < level1->positions.count(); ++i)
        expectNear(level1->normals[i], level1->positions[i], 0.0f);
}

TEST(PrimitiveMeshes, SphereIsSharedPerLevelWhileHeld)
{
    // Requesting the same level returns the same mesh object while any holder keeps it alive.
    SharedPtr<Mesh> first = createSphereMesh(4);
    SharedPtr<Mesh> second = createSphereMesh(4);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(createSphereMesh(2).get(), first.get());

    WeakPtr<Mesh> watch(first);
    first.reset();
    second.reset();
    // The cache holds no strong reference, so dropping every holder frees the mesh and the next
    // request builds it again.
    EXPECT_TRUE(watch.expired());
    SharedPtr<Mesh> rebuilt = createSphereMesh(4);
    ASSERT_TRUE(rebuilt);
    // Level 4 has 8·4^4 − 2 = 2046 vertices.
    EXPECT_EQ(rebuilt->positions.count(), 8u * 256u - 2u);
}

TEST(PrimitiveMeshes, BadComplexityIsAFatalError)
{
    struct Case
    {
        const char* name;
        std::function<void()> build;
        const char* error;
    };
    // Zero complexity is refused for cones and cylinders, while a capsule of complexity 0 is
    // valid, as the table shows.
    const Case cases[] = {
        {"cone 0", [] { createConeMesh(1, 1, 0); }, "Cone complexity is too small. Bigger than 0 plox."},
        {"cone by angle 0", [] { createConeMesh(0.5f, 0); }, "Cone complexity is too small. Bigger than 0 plox."},
        {"cylinder 0", [] { createCylinderMesh(1, 1, 0); }, "Cylinder complexity is too small. Bigger than 0 plox."},
        // Counts that would wrap the 32-bit indices are refused before anything is allocated.
        {"capsule huge", [] { createCapsuleMesh(1, 1, 13376); }, "Capsule complexity is too big."},
        {"capsule max", [] { createCapsuleMesh(1, 1, 0xFFFFFFFFu); }, "Capsule complexity is too big."},
        {"cone huge", [] { createConeMesh(1, 1, 715827882); }, "Cone complexity is too big."},
        {"cylinder huge", [] { createCylinderMesh(1, 1, 26756); }, "Cylinder complexity is too big."},
        {"sphere huge", [] { createSphereMesh(14); }, "Sphere level is too big."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fatalText runs the builder and yields the text of the fatal error it raises, which must
        // match exactly.
        EXPECT_EQ(test::fatalText([&] { c.build(); }), c.error);
    }
}

TEST(PrimitiveMeshes, ZeroRadiusKeepsNormalsFinite)
{
    struct Case
    {
        const char* name;
        std::function<SharedPtr<Mesh>()> build;
    };
    const Case cases[] = {
        {"capsule", [] { return createCapsuleMesh(0, 2, 1); }},
        {"cylinder", [] { return createCylinderMesh(0, 2, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A zero radius leaves no radial direction to normalise, yet every normal must still have
        // unit length.
        SharedPtr<Mesh> mesh = c.build();
        for (const Vector3& normal : mesh->normals)
            ASSERT_NEAR(normal.length(), 1.0f, tolerance);
    }
}

TEST(PrimitiveMeshes, Bounds)
{
    // Min and max are taken per component, so neither corner has to be one of the points: min
    // (-3,0,-2) mixes the first and third points.
    Array<Vector3> points;
    points.add({-3, 0, 0});
    points.add({-1, 0, 0});
    points.add({0, 4, -2});
    AABox box = computeBoundingBox(points);
    expectNear(box.min, {-3, 0, -2}, 0.0f);
    expectNear(box.max, {0, 4, 0}, 0.0f);
}

// The debug drawing asks for level 3 from worker threads while scripts ask for other levels.
TEST(PrimitiveMeshesConcurrency, SphereCacheServesThreadsThatGrowItAtOnce)
{
    // Holding level 3 keeps it cached, so every thread must get back this same pointer.
    SharedPtr<Mesh> held = createSphereMesh(3);
    std::vector<std::thread> threads;
    // Atomic because all four threads increment it.
    std::atomic<int> mismatches{0};
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t round = 0; round < 20; ++round) {
                if (createSphereMesh(3).get() != held.get())
                    ++mismatches;
                // (t + round) % 6 walks levels 0 to 5, so threads build and drop other levels
                // while level 3 is being read; level L must have 24 << 2L = 24·4^L indices.
                SharedPtr<Mesh> other = createSphereMesh((t + round) % 6);
                if (other->indices.count() != 24u << (2 * ((t + round) % 6)))
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
