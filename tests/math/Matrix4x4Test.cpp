/*
 * Checks Matrix4x4 products, inversion, the fatal report on a singular matrix and the epsilon of
 * isIdentity. Translations and scalings are built by writing single elements of a default matrix,
 * which is the identity. The expected values are chosen so that float results come out exact and
 * can be compared element by element.
 */
#include "MathTestUtil.h"

#include "math/Matrix4x4.h"
#include "tests/support/FatalError.h"

using namespace qalder;

namespace {

// Elements 12 to 14 are the fourth column in the column-major layout, which is where a translation
// lives.
Matrix4x4 translation(float x, float y, float z)
{
    Matrix4x4 m;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

Matrix4x4 scaling(float x, float y, float z)
{
    Matrix4x4 m;
    m[0] = x;
    m[5] = y;
    m[10] = z;
    return m;
}

void expectExact(const Matrix4x4& got, const Matrix4x4& want)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(got[i], want[i]) << "element " << i;
}

} // namespace

TEST(Matrix4x4, ProductAppliesTheRightOperandFirst)
{
    // Translate after scaling, and the other way round.
    Vector4 p(1, 1, 1, 1);
    // Scaled first, (1,1,1,1) becomes (2,4,8,1) and is then moved to (3,6,11,1); moved first, it
    // is (2,3,4,1) and is then scaled to (4,12,32,1).
    expectExact(translation(1, 2, 3) * scaling(2, 4, 8) * p, {3, 6, 11, 1});
    expectExact(scaling(2, 4, 8) * translation(1, 2, 3) * p, {4, 12, 32, 1});
    expectExact((translation(1, 2, 3) * scaling(2, 4, 8)) * p, translation(1, 2, 3) * (scaling(2, 4, 8) * p));

    // Column-major: element 4 x column + row.
    Matrix4x4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    expectExact(a * Vector4(1, 0, 0, 0), {1, 2, 3, 4});
    expectExact(a * Vector4(0, 0, 0, 1), {13, 14, 15, 16});
    Matrix4x4 product = a * a;
    // Row 0 of a is elements 0, 4, 8 and 12, and column 0 is elements 0 to 3, so element 0 is 1·1
    // + 5·2 + 9·3 + 13·4 = 90.
    EXPECT_EQ(product[0], 1 * 1 + 5 * 2 + 9 * 3 + 13 * 4);
    EXPECT_EQ(product[13], 2 * 13 + 6 * 14 + 10 * 15 + 14 * 16);
}

TEST(Matrix4x4, Inverse)
{
    // Powers of two invert exactly.
    Matrix4x4 m = translation(1, 2, 3) * scaling(2, 4, 8);
    // The inverse of T·S is S⁻¹·T⁻¹, so the order of the two factors swaps.
    Matrix4x4 want = scaling(0.5f, 0.25f, 0.125f) * translation(-1, -2, -3);
    expectExact(m.inverse(), want);
    m.invert();
    expectExact(m, want);

    // A general matrix: the product with its inverse is the identity.
    Matrix4x4 general(0.5f, 1, 0.25f, 0, -1, 0.3f, 0.2f, 0, 0.1f, -0.2f, 2, 0, 4, -5, 6, 1);
    Matrix4x4 identity = general * general.inverse();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(identity[i], Matrix4x4()[i], 1e-5f) << i;

    // Only an exactly zero determinant is refused.
    Matrix4x4 tiny = scaling(1e-30f, 1, 1);
    EXPECT_NEAR(tiny.inverse()[0], 1e30f, 1e24f);
}

TEST(Matrix4x4, SingularMatrixIsFatalAndUnchanged)
{
    Matrix4x4 singular;
    // Zeroing column 1 makes the determinant exactly zero.
    singular[4] = singular[5] = singular[6] = singular[7] = 0;
    Matrix4x4 before = singular;
    EXPECT_EQ(test::fatalText([&] { singular.invert(); }),
              "Matrix Inverse: Determinant is 0, matrix cannot be inverted");
    expectExact(singular, before);
}

TEST(Matrix4x4, IsIdentityUsesEpsilon)
{
    struct Case
    {
        const char* name;
        int element;
        float offset;
        bool identity;
    };
    // 1.0f + 1e-8f rounds back to 1.0f, so the diagonal 1e-8 case stays the exact identity; the
    // off-diagonal 1e-8 is kept and so tests the epsilon.
    const Case cases[] = {
        {"identity", 0, 0, true},
        {"1e-8 on the diagonal", 5, 1e-8f, true},
        {"1e-8 off the diagonal", 12, 1e-8f, true},
        {"1e-6 on the diagonal", 10, 1e-6f, false},
        {"1e-6 off the diagonal", 3, 1e-6f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4x4 m;
        m[c.element] += c.offset;
        EXPECT_EQ(m.isIdentity(), c.identity);
    }
}
