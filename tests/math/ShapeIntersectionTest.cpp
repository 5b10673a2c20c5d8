/*
 * Tests the shape queries intersects and contains for every ordered pair of the seven shape kinds.
 * makeShape builds one shape of a kind around a point. Two 7×7 tables say for each pair whether
 * the query is answered, refused with a warning, or silently false. A parameterised suite runs all
 * 49 pairs, one placement meeting and one far apart, and checks both the answer and the exact log
 * text. Hand-made cases then pin touching and near-miss geometry, turned and mirrored boxes, and
 * concurrent reads of the same shapes from several threads.
 */
#include "tests/support/LogCapture.h"

#include "ShapeTestUtil.h"

#include "math/Box.h"
#include "math/Frustum.h"
#include "math/Pyramid.h"
#include "math/Ray.h"
#include "math/Sphere.h"
#include "tests/support/Angles.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qalder;
using qalder::test::quarterPi;

using qalder::test::LogCapture;
using qalder::test::warningLine;

namespace {

// kinds and kindNames run in the same order as the table rows and columns, so one index picks a
// shape kind, its name and its table entry.
const uint32_t kinds[] = {ST_AABOX, ST_BOX, ST_CONVEX, ST_PYRAMID, ST_FRUSTUM, ST_RAY, ST_SPHERE};
const char* const kindNames[] = {"AABox", "Box", "Convex", "Pyramid", "Frustum", "Ray", "Sphere"};

// A shape of the given kind and size around `at`. Boxes are turned so that the oriented tests
// really run; pyramids and frustums open along +Y around `at`.
std::unique_ptr<Shape> makeShape(uint32_t kind, const Vector3& at, float size)
{
    // Every shape is centred near `at` with extent about `size`. The AABox spans at ± size/2 and
    // the Box is turned 0.5 rad about z. The pyramid and frustum are placed half a size below
    // `at`. The ray starts 2·size before `at` along +X and runs 4·size, so it passes through. The
    // sphere has radius size/2.
    const Vector3 half(size * 0.5f, size * 0.5f, size * 0.5f);
    std::unique_ptr<Shape> shape;
    switch (kind) {
    case ST_AABOX: return std::make_unique<AABox>(at - half, at + half);
    case ST_BOX: {
        auto box = std::make_unique<Box>(size, size, size);
        box->update(placement(at, Quaternion(Vector3(0, 0, 1), 0.5f)));
        return box;
    }
    // reset takes ownership of the pointer that makeCubeConvex returns.
    case ST_CONVEX:
        shape.reset(makeCubeConvex(size));
        shape->update(placement(at));
        return shape;
    case ST_PYRAMID: {
        auto pyramid = std::make_unique<Pyramid>();
        pyramid->build(size, quarterPi, quarterPi);
        pyramid->update(placement(at - Vector3(0, size * 0.5f, 0)));
        return pyramid;
    }
    case ST_FRUSTUM: {
        auto frustum = std::make_unique<Frustum>();
        frustum->setup(0.1f, size, quarterPi, quarterPi);
        frustum->update(placement(at - Vector3(0, size * 0.5f, 0)));
        return frustum;
    }
    case ST_RAY: return std::make_unique<Ray>(at - Vector3(size * 2, 0, 0), Vector3(1, 0, 0), size * 4);
    // The kinds array passes only ST_SPHERE here.
    default: return std::make_unique<Sphere>(at, size * 0.5f);
    }
}

// How a pair is answered: T tested, U unsupported (a warning and false), N false without a
// word.
enum Support
{
    T,
    U,
    N
};

// Rows: the shape called; columns: the argument.
const Support intersection[7][7] = {
    /* AABox   */ {T, T, T, T, T, U, T},
    /* Box     */ {T, T, T, T, T, U, T},
    /* Convex  */ {T, T, T, T, T, U, T},
    /* Pyramid */ {T, T, T, T, T, U, T},
    /* Frustum */ {T, T, T, T, T, U, T},
    /* Ray     */ {T, T, T, T, T, U, T},
    /* Sphere  */ {T, T, T, T, T, U, T},
};

// The Ray row is all N, so contains on a ray is false without a warning. A sphere contains only
// spheres, and convexes, pyramids and frustums contain only axis-aligned boxes; every U pair logs
// its caller's warning.
const Support containment[7][7] = {
    /* AABox   */ {T, T, T, U, T, U, T},
    /* Box     */ {T, T, T, T, T, U, U},
    /* Convex  */ {T, U, U, U, U, U, U},
    /* Pyramid */ {T, U, U, U, U, U, U},
    /* Frustum */ {T, U, U, U, U, U, U},
    /* Ray     */ {N, N, N, N, N, N, N},
    /* Sphere  */ {U, U, U, U, U, U, T},
};

// Indexed by the caller, since the text depends on which shape was asked; the ray's entry is null
// and never read because its row holds no U.
const char* const containmentWarnings[7] = {"No containment test for these shapes :(",
                                            "Not implemented",
                                            "No containment test for these shapes :(",
                                            "No containment test for these shapes :(",
                                            "No containment test for these shapes :(",
                                            nullptr,
                                            "No contains test for these shapes :("};

struct Pair
{
    int a;
    int b;
};

// Gives gtest instance names such as AABox_Sphere, made only of letters and an underscore as gtest
// requires.
std::string pairName(const testing::TestParamInfo<Pair>& info)
{
    return std::string(kindNames[info.param.a]) + "_" + kindNames[info.param.b];
}

// All 49 ordered pairs, including each kind with itself, so every pair is checked from both sides.
std::vector<Pair> allPairs()
{
    std::vector<Pair> pairs;
    for (int a = 0; a < 7; ++a) {
        for (int b = 0; b < 7; ++b)
            pairs.push_back({a, b});
    }
    return pairs;
}

// What a query should answer: a tested pair says whether the shapes meet.
bool expectedAnswer(Support support, bool meets)
{
    // A refused or silent pair must answer false even where the shapes overlap.
    return support == T && meets;
}

} // namespace

class ShapePairs : public testing::TestWithParam<Pair>
{};

TEST_P(ShapePairs, Intersects)
{
    const Pair pair = GetParam();
    // Every caller answers every argument kind except a ray, which warns, so intersects against a
    // ray is answered only when the ray is the shape called.
    const Support support = intersection[pair.a][pair.b];
    const std::string warning = support == U ? warningLine("No intersection test for these shapes :(") : "";
    struct Placement
    {
        const char* name;
        Vector3 at;
        bool meets;
    };
    const Placement placements[] = {{"overlapping", {0, 0, 0}, true}, {"apart", {10, 10, 10}, false}};
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        // Both shapes have size 1: at the origin they overlap, and at (10,10,10) they are far
        // apart for every kind.
        auto a = makeShape(kinds[pair.a], {0, 0, 0}, 1);
        auto b = makeShape(kinds[pair.b], p.at, 1);
        // Started after the shapes are built, so only the query's own output is compared: one
        // warning line for a U pair, nothing otherwise.
        LogCapture log;
        bool got = a->intersects(*b);
        EXPECT_EQ(log.text(), warning);
        EXPECT_EQ(got, expectedAnswer(support, p.meets));
    }
}

TEST_P(ShapePairs, Contains)
{
    const Pair pair = GetParam();
    const Support support = containment[pair.a][pair.b];
    const std::string warning = support == U ? warningLine(containmentWarnings[pair.a]) : "";
    struct Placement
    {
        const char* name;
        Vector3 at;
        bool inside;
    };
    const Placement placements[] = {{"inside", {0, 0, 0}, true}, {"apart", {10, 10, 10}, false}};
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        // The caller has size 4 and the argument size 1, so at the origin the argument sits inside
        // the caller.
        auto a = makeShape(kinds[pair.a], {0, 0, 0}, 4);
        auto b = makeShape(kinds[pair.b], p.at, 1);
        LogCapture log;
        bool got = a->contains(*b);
        EXPECT_EQ(log.text(), warning);
        EXPECT_EQ(got, expectedAnswer(support, p.inside));
    }
}

// Runs both parameterised tests once for each of the 49 pairs, named by pairName.
INSTANTIATE_TEST_SUITE_P(All, ShapePairs, testing::ValuesIn(allPairs()), pairName);

TEST(ShapeIntersection, BoundaryCases)
{
    const Quaternion turn45(Vector3(0, 0, 1), quarterPi);
    std::unique_ptr<Convex> smallCube(makeCubeConvex(0.2f));
    smallCube->update(placement({10, 0, 0}));
    Box turnedBox;
    turnedBox.update(placement({10, 0, 0}, turn45, {2, 2, 2}));
    // cornerBox sits at (1.2, 1.2) turned 45°, so its bounds reach down to 1.2 − 0.707 = 0.493,
    // inside the unit box's 0.5. Along its diagonal axis, though, it lies 1.2·√2 = 1.70 from the
    // origin, more than its 0.5 plus the unit box's 0.707, so the two do not meet.
    Box cornerBox;
    cornerBox.update(placement({1.2f, 1.2f, 0}, turn45));
    Pyramid pyramid;
    const AABox unit;
    struct Case
    {
        const char* name;
        const Shape& a;
        const Shape& b;
        bool intersects;
    };
    const AABox touching({0.5f, -0.5f, -0.5f}, {1.5f, 0.5f, 0.5f});
    const AABox beside({0.5001f, -0.5f, -0.5f}, {1.5f, 0.5f, 0.5f});
    const AABox besidePyramid({0.85f, 0.05f, -0.05f}, {0.95f, 0.15f, 0.05f});
    const Sphere two1({0, 0, 0}, 1), two2({2, 0, 0}, 1), two3({1.999f, 0, 0}, 1);
    const Sphere nearCorner({1, 1, 0}, 0.6f), overCorner({1, 1, 0}, 0.75f);
    // A ray of length 3 from the origin reaches x 3. The sphere at 5 with radius 1 begins at 4 and
    // is out of reach, while the one at 3.5 begins at 2.5.
    const Sphere behind({-5, 0, 0}, 1), far({5, 0, 0}, 1), reached({3.5f, 0, 0}, 1);
    const Sphere offBoxCorner({1.5f, 0, 0}, 0.5f), atBoxFace({10, 1.2f, 0}, 0.5f);
    const Ray unbounded({0, 0, 0}, {1, 0, 0}, rayLengthInfinity);
    const Ray three({0, 0, 0}, {1, 0, 0}, 3);
    const AABox ahead({2, -1, -1}, {4, 1, 1});
    // The box ahead starts at x 2, so a ray of length 2 touches its face only with its end, which
    // does not count, while 2.01 goes in.
    const Ray two({0, 0, 0}, {1, 0, 0}, 2), twoAndABit({0, 0, 0}, {1, 0, 0}, 2.01f);
    const Ray inside({0, 0, 0}, {1, 0, 0}, 0.1f), away({0, 0, 0}, {-1, 0, 0}, rayLengthInfinity);
    // Faces count for rays: y 0.5 lies on the unit box's top and bottom faces and hits, while
    // 0.5001 above it misses.
    const Ray alongTop({-3, 0.5f, 0}, {1, 0, 0}, rayLengthInfinity);
    const Ray alongBottom({-3, -0.5f, 0}, {1, 0, 0}, rayLengthInfinity);
    const Ray aboveTop({-3, 0.5001f, 0}, {1, 0, 0}, rayLengthInfinity);
    const Ray alongX({-3, 0.5f, 0}, {1, 0, 0}, rayLengthInfinity);
    const Ray nearApexSide({-3, 0.1f, 0.5f}, {1, 0, 0}, rayLengthInfinity);
    const Ray upThroughApex({0, -1, 0}, {0, 1, 0}, rayLengthInfinity), upAbove({0, 2, 0}, {0, 1, 0}, 5);
    // Down onto the base, whose normal is exact.
    const Ray toPyramid({0, 3, 0}, {0, -1, 0}, 2), intoPyramid({0, 3, 0}, {0, -1, 0}, 2.01f);
    const Ray insidePyramid({0, 0.5f, 0}, {0, 0, 1}, 0.1f);
    Frustum wideFrustum;
    wideFrustum.setup(0.1f, 10, quarterPi, quarterPi);
    wideFrustum.update(placement({0, 0, 0}));
    // At y = 5 the frustum spans x from -5 to 5.
    const Ray shortOfFrustum({20, 5, 0}, {-1, 0, 0}, 14.9f), intoFrustum({20, 5, 0}, {-1, 0, 0}, rayLengthInfinity);
    std::unique_ptr<Convex> smallCubeAtOrigin(makeCubeConvex(0.2f));
    smallCubeAtOrigin->update(placement({0, 0.5f, 0}));
    Box turnedUnit;
    turnedUnit.update(placement({0, 0, 0}, turn45));
    // (0.5, 0.5) lies 0.707 from the turned box's centre along its first axis; (0.3, 0.3) 0.424.
    const Ray besideCorner({0.5f, 0.5f, -3}, {0, 0, 1}, rayLengthInfinity);
    // Against the turned unit box's half size of 0.5, 0.707 is outside and 0.424 inside, though
    // both lie inside its bounds.
    const Ray throughTurned({0.3f, 0.3f, -3}, {0, 0, 1}, rayLengthInfinity);
    Box unturnedBox;
    unturnedBox.update(placement({0, 0, 0}));
    Box farBox(2, 2, 2);
    farBox.update(placement({3, 0, 0}));
    // The unturned unit box starts at x −0.5, so from −3 a length of 2.5 ends on its face and
    // misses, while 2.51 enters.
    const Ray toBox({-3, 0, 0}, {1, 0, 0}, 2.5f), intoBox({-3, 0, 0}, {1, 0, 0}, 2.51f);
    const Case cases[] = {
        {"touching boxes intersect", unit, touching, true},
        {"boxes a hair apart do not", unit, beside, false},
        {"spheres touching do not intersect", two1, two2, false},
        {"spheres overlapping intersect", two1, two3, true},
        {"sphere near a box corner", unit, nearCorner, false},
        {"sphere over a box corner", unit, overCorner, true},
        {"box sphere from the sphere's side", overCorner, unit, true},
        {"small convex in a turned box", *smallCube, turnedBox, true},
        {"turned box around a small convex", turnedBox, *smallCube, true},
        {"bounds overlap, turned box apart", unit, cornerBox, false},
        {"frustum-like pyramid beside a box", pyramid, besidePyramid, false},
        {"unbounded ray hits a sphere behind it", unbounded, behind, true},
        {"short ray stops before a sphere", three, far, false},
        {"short ray reaches a sphere", three, reached, true},
        {"ray ending at the box misses", two, ahead, false},
        {"ray reaching into the box hits", twoAndABit, ahead, true},
        {"ray starting inside hits", inside, unit, true},
        {"ray pointing away misses", away, ahead, false},
        {"ray along the top face", alongTop, unit, true},
        {"ray along the bottom face", alongBottom, unit, true},
        {"ray just above the top face", aboveTop, unit, false},
        // Rays against turned boxes and hulls, where their bounds alone would say hit.
        {"ray through the pyramid's middle", alongX, pyramid, true},
        {"ray in the pyramid's bounds, past a side face", nearApexSide, pyramid, false},
        {"ray up through the apex", upThroughApex, pyramid, true},
        {"ray pointing away from the pyramid", upAbove, pyramid, false},
        {"ray ending at the pyramid misses", toPyramid, pyramid, false},
        {"ray reaching into the pyramid hits", intoPyramid, pyramid, true},
        {"ray starting inside the pyramid hits", insidePyramid, pyramid, true},
        {"ray down the frustum's axis", upThroughApex, wideFrustum, true},
        {"ray stopping short of the frustum's side", shortOfFrustum, wideFrustum, false},
        {"unbounded ray into the frustum's side", intoFrustum, wideFrustum, true},
        {"ray through a small convex", alongX, *smallCubeAtOrigin, true},
        {"ray in the turned box's bounds, beside its corner", besideCorner, turnedUnit, false},
        {"ray through the turned box", throughTurned, turnedUnit, true},
        {"ray along a box's face", alongTop, unturnedBox, true},
        {"ray ending at a box misses", toBox, unturnedBox, false},
        {"ray reaching into a box hits", intoBox, unturnedBox, true},
        {"ray starting inside a box hits", inside, unturnedBox, true},
        {"ray pointing away from a box", away, farBox, false},
        // Bounds overlap the sphere; the turned box itself does not.
        {"turned box misses a sphere beside its corner", cornerBox, offBoxCorner, false},
        {"turned box meets a sphere inside its corner", turnedBox, atBoxFace, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(c.a.intersects(c.b), c.intersects);
        // None of these pairs may warn, so each must be answered by a real test.
        EXPECT_EQ(log.text(), "");
    }
}

TEST(ShapeIntersection, BoxesAndSpheresAgainstBoxesAndConvexes)
{
    const Quaternion aroundZ(Vector3(0, 0, 1), quarterPi), aroundY(Vector3(0, 1, 0), quarterPi);
    const Quaternion whole(Vector3(1, 2, 3).normalized(), 0.4f);
    auto box = [](const Vector3& at, const Quaternion& turn = Quaternion(), const Vector3& size = {1, 1, 1}) {
        Box b;
        b.update(placement(at, turn, size));
        return b;
    };
    const Box unit = box({0, 0, 0});
    const Box turned = box({0, 0, 0}, aroundZ);
    // Two cubes turned so that an edge of each faces the other across x: apart from 1.414 on,
    // their face axes only separate them from 1.914 on.
    const Box edgeA = box({0, 0, 0}, aroundZ), edgeCrossing = box({1.4f, 0, 0}, aroundY);
    const Box edgeApart = box({1.6f, 0, 0}, aroundY);
    // The same pair turned as a whole, so the separating cross is no world axis.
    const Box edgeATurned = box({0, 0, 0}, whole * aroundZ);
    // whole turns the second box's centre as well as its orientation, so the pair keeps the same
    // placement relative to each other.
    const Box edgeApartTurned = box(whole.rotVector3({1.6f, 0, 0}), whole * aroundY);
    const Box big = box({0.2f, 0, 0}, Quaternion(Vector3(1, 1, 0).normalized(), 0.3f), {10, 10, 10});

    Frustum frustum;
    frustum.setup(0.1f, 10, quarterPi, quarterPi);
    frustum.update(placement({0, 0, 0}));
    // Turned to open along -X from (3, 0, 0).
    Frustum sideways;
    sideways.setup(0.1f, 10, quarterPi, quarterPi);
    sideways.update(placement({3, 0, 0}, Quaternion(Vector3(0, 0, 1), 2 * quarterPi)));

    Pyramid pyramid;
    // Convexes are kept in a vector of owners so that the references in the table stay valid; when
    // the vector grows it moves the unique_ptrs, but the cubes themselves stay in place.
    std::vector<std::unique_ptr<Convex>> cubes;
    auto cubeAt = [&cubes](const Vector3& at) {
        cubes.emplace_back(makeCubeConvex(1));
        cubes.back()->update(placement(at));
        return cubes.back().get();
    };
    auto pyramidAt = [](const Vector3& apex) {
        Pyramid p;
        p.update(placement(apex));
        return p;
    };

    struct Case
    {
        const char* name;
        const Shape& a;
        const Shape& b;
        bool intersects;
    };
    // Shapes built inline here are temporaries bound to the reference members of a
    // brace-initialised array, so they live as long as cases. box gives size 1 unless told
    // otherwise, so box({1,0,0}) shares the face at x 0.5 with unit.
    const Case cases[] = {
        {"boxes touching on a face", unit, box({1, 0, 0}), true},
        {"boxes apart along a face axis", unit, box({1.01f, 0, 0}), false},
        {"bounds overlap, apart along the turned box's face axis", unit, box({1.2f, 1.2f, 0}, aroundZ), false},
        {"turned boxes whose edges cross", edgeA, edgeCrossing, true},
        {"turned boxes apart only along an edge cross", edgeA, edgeApart, false},
        {"the same, turned as a whole", edgeATurned, edgeApartTurned, false},
        {"box inside a larger turned box", big, box({1, 2, -1}, aroundY), true},
        {"sphere touching a box face", unit, Sphere({1, 0, 0}, 0.5f), true},
        {"sphere apart from a box face", unit, Sphere({1.01f, 0, 0}, 0.5f), false},
        {"sphere in the turned box's bounds, beside its corner", turned, Sphere({0.6f, 0.6f, 0}, 0.2f), false},
        {"sphere reaching the turned box's corner", turned, Sphere({0.6f, 0.6f, 0}, 0.4f), true},
        {"sphere inside a box", big, Sphere({1, 1, 1}, 0.1f), true},
        {"sphere around a box", turned, Sphere({0.3f, 0, 0}, 5), true},
        {"sphere in front of the frustum", frustum, Sphere({0, 5, 0}, 1), true},
        {"sphere behind the apex", frustum, Sphere({0, -3, 0}, 1), false},
        {"sphere beyond the far plane", frustum, Sphere({0, 12, 0}, 1), false},
        {"sphere touching the far plane", frustum, Sphere({0, 11, 0}, 1), true},
        {"sphere in the bounds, outside a side plane", frustum, Sphere({-8, 5, 0}, 0.5f), false},
        {"sphere reaching over a far corner", frustum, Sphere({11, 11, 11}, 1.8f), true},
        {"sphere around the frustum", frustum, Sphere({0, 5, 0}, 20), true},
        {"sphere where the frustum looked before it turned", sideways, Sphere({3, 5, 0}, 1), false},
        {"sphere where the turned frustum looks", sideways, Sphere({-2, 0, 0}, 1), true},
        {"box inside the pyramid", AABox({-0.1f, 0.5f, -0.1f}, {0.1f, 0.6f, 0.1f}), pyramid, true},
        {"box in the pyramid's bounds, past a side face", AABox({0.85f, 0.05f, -0.05f}, {0.95f, 0.15f, 0.05f}), pyramid,
         false},
        {"box in front of the frustum", AABox({-1, 4, -1}, {1, 6, 1}), frustum, true},
        {"box in the frustum's bounds, past a side face", AABox({-8.5f, 4.5f, -0.5f}, {-7.5f, 5.5f, 0.5f}), frustum,
         false},
        {"cube in front of the frustum", *cubeAt({0, 5, 0}), frustum, true},
        {"cube in the frustum's bounds, past a side face", *cubeAt({-8, 5, 0}), frustum, false},
        {"cube where the turned frustum looks", *cubeAt({-2, 0, 0}), sideways, true},
        {"cube past the turned frustum's apex", *cubeAt({4, 0, 0}), sideways, false},
        {"pyramid reaching into the frustum", pyramidAt({0, -0.5f, 0}), frustum, true},
        {"pyramid beside the frustum", pyramidAt({-8, 4.5f, 0}), frustum, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(c.a.intersects(c.b), c.intersects);
        // Every pair must give the same answer whichever of the two shapes is asked.
        EXPECT_EQ(c.b.intersects(c.a), c.intersects);
        EXPECT_EQ(log.text(), "");
    }
}

TEST(ShapeIntersection, ContainmentCases)
{
    Pyramid pyramid;
    Box box(2, 2, 2);
    box.update(placement({0, 0, 0}, Quaternion(Vector3(0, 0, 1), quarterPi)));
    const AABox unit;
    struct Case
    {
        const char* name;
        const Shape& a;
        const Shape& b;
        bool contains;
    };
    const AABox nearApex({-0.1f, 0.05f, -0.1f}, {0.1f, 0.15f, 0.1f});
    const AABox midPyramid({-0.1f, 0.5f, -0.1f}, {0.1f, 0.6f, 0.1f});
    // Sphere containment is strict: the sphere at 0.5 with radius 1 reaches 1.5 < 2 and is held,
    // while an equal sphere, or one reaching exactly 2 from (1,0,0), is not.
    const Sphere big({0, 0, 0}, 2), small({0.5f, 0, 0}, 1), equal({0, 0, 0}, 2), touchingInside({1, 0, 0}, 1);
    // The 2×2×2 box turned 45° about z reaches 1.414 along x on its diagonal. At y ±0.01 it still
    // reaches 1.404, past 1.3, so this thin box fits.
    const AABox fitsTurned({-1.3f, -0.01f, -0.5f}, {1.3f, 0.01f, 0.5f});
    // Corners at (±0.9, ±0.9) lie 0.9·√2 = 1.27 along the turned box's axis, past its half size of
    // 1.
    const AABox cornersOut({-0.9f, -0.9f, -0.5f}, {0.9f, 0.9f, 0.5f});
    const Case cases[] = {
        {"a box contains itself", unit, unit, true},
        {"bounds contain it, a side face does not", pyramid, nearApex, false},
        {"well inside the pyramid", pyramid, midPyramid, true},
        {"sphere contains a smaller one", big, small, true},
        {"sphere does not contain its equal", big, equal, false},
        {"inner sphere touching from inside", big, touchingInside, false},
        {"turned box holds a thin box along its diagonal", box, fitsTurned, true},
        {"turned box leaves corners out", box, cornersOut, false},
        {"aabox contains a sphere by its bounds", AABox(2, 2, 2), Sphere({0, 0, 0}, 1), true},
        {"aabox does not contain a sphere poking out", AABox(2, 2, 2), Sphere({0.1f, 0, 0}, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(c.a.contains(c.b), c.contains);
        EXPECT_EQ(log.text(), "");
    }
}

TEST(ShapeIntersection, MirroredBoxesAnswerAsTheirImages)
{
    // A box of size (2, 1, 1) turned about z, and the same box mirrored by negative scales.
    const Quaternion turn(Vector3(0, 0, 1), 0.3f);
    // Each negative scale mirrors the box on one axis or on all three, and the probes must get the
    // same answers for every mirror image.
    const Vector3 scales[] = {{2, 1, 1}, {-2, 1, 1}, {2, -1, 1}, {-2, -1, -1}};
    std::unique_ptr<Convex> cubeInside(makeCubeConvex(0.2f)), cubeOutside(makeCubeConvex(0.2f));
    cubeInside->update(placement({0.9f, 0, 0}));
    cubeOutside->update(placement({3, 0, 0}));
    Box smallBox(0.2f, 0.2f, 0.2f);
    smallBox.update(placement({0, 0.3f, 0}));
    // (0, 0.6) lies 0.573 from the centre across the box, (0, 0.8) 0.764; the box's half
    // height is 0.5.
    struct Probe
    {
        const char* name;
        const Shape& shape;
        bool intersects;
        bool contains;
    };
    const Probe probes[] = {
        {"aabox over the end", AABox({0.9f, -0.1f, -0.1f}, {1.1f, 0.1f, 0.1f}), true, false},
        {"aabox around the centre", AABox({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}), true, true},
        {"aabox apart", AABox({2.9f, -0.1f, -0.1f}, {3.1f, 0.1f, 0.1f}), false, false},
        {"sphere reaching a side", Sphere({0, 0.6f, 0}, 0.2f), true, false},
        {"sphere short of a side", Sphere({0, 0.8f, 0}, 0.2f), false, false},
        {"cube inside", *cubeInside, true, true},
        {"cube apart", *cubeOutside, false, false},
        {"small box inside", smallBox, true, true},
        {"ray across", Ray({0, -3, 0}, {0, 1, 0}, rayLengthInfinity), true, false},
        {"ray above", Ray({0, -3, 0.7f}, {0, 1, 0}, rayLengthInfinity), false, false},
    };
    for (const Vector3& scale : scales) {
        SCOPED_TRACE(testing::Message() << "scale " << scale.x << ", " << scale.y << ", " << scale.z);
        Box box;
        box.update(placement({0, 0, 0}, turn, scale));
        for (const Probe& p : probes) {
            SCOPED_TRACE(p.name);
            LogCapture log;
            // A box tests rays only from the ray's side, and holds no sphere.
            EXPECT_EQ(p.shape.intersects(box), p.intersects);
            if (p.shape.getType() != ST_RAY) {
                EXPECT_EQ(box.intersects(p.shape), p.intersects);
            }
            if (p.shape.getType() != ST_RAY && p.shape.getType() != ST_SPHERE) {
                EXPECT_EQ(box.contains(p.shape), p.contains);
            }
            EXPECT_EQ(log.text(), "");
        }
    }
}

TEST(ShapeIntersectionConcurrency, TestsOnlyReadTheShapes)
{
    // The partition collection tests one query shape against many nodes from several workers.
    Frustum frustum;
    frustum.setup(0.1f, 50, 0.6f, 0.5f);
    frustum.update(placement({1, 2, 3}, Quaternion(Vector3(0, 0, 1), 0.3f)));
    Box box(3, 2, 1);
    box.update(placement({0, 10, 0}, Quaternion(Vector3(1, 0, 0), 0.2f)));
    // 64 nodes on an 8×8 grid, each 3 units wide at a 4-unit spacing, starting from x −16 and y 0.
    std::vector<AABox> nodes;
    for (int i = 0; i < 64; ++i)
        nodes.emplace_back(Vector3(float(i % 8) * 4 - 16, float(i / 8) * 4, -1),
                           Vector3(float(i % 8) * 4 - 13, float(i / 8) * 4 + 3, 2));
    // Packs five yes/no answers into the bits 1, 2, 4, 8 and 16 of one int, so a single vector
    // comparison checks them all for each node.
    auto answers = [&] {
        std::vector<int> result;
        for (const AABox& node : nodes) {
            AABox bounds;
            box.getBounds(bounds);
            result.push_back(frustum.intersects(node) + 2 * frustum.contains(node) + 4 * box.intersects(node) +
                             8 * box.contains(node) + 16 * node.contains(bounds));
        }
        return result;
    };
    const std::vector<int> want = answers();

    // Sized before the threads start and written one slot per thread, so the threads share only
    // the shapes, which the queries read.
    std::vector<std::vector<int>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Repeating 200 rounds gives the four threads time to overlap while they read the same
            // shapes.
            for (int round = 0; round < 200; ++round)
                got[t] = answers();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::vector<int>& result : got)
        EXPECT_EQ(result, want);
}
