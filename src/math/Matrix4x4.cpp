/*
 * Products and a cofactor inverse for column-major 4x4 matrices. cofactor copies each 3x3 minor in
 * row-major order, which determinant3 expects, and inverse divides the transposed cofactors by the
 * determinant.
 */
#include "math/Matrix4x4.h"

#include "core/Error.h"

namespace qalder {

namespace {

// Rule of Sarrus on a row-major 3x3: a b c / d e f / g h i.
float determinant3(const float (&n)[9])
{
    return n[0] * n[4] * n[8] + n[1] * n[5] * n[6] + n[2] * n[3] * n[7] - n[2] * n[4] * n[6] - n[1] * n[3] * n[8] -
           n[0] * n[5] * n[7];
}

// Signed minor of element (row, column): the 3x3 determinant without that row and column.
float cofactor(const float (&m)[16], int row, int column)
{
    float minor[9];
    int k = 0;
    for (int r = 0; r < 4; ++r) {
        if (r == row)
            continue;
        for (int c = 0; c < 4; ++c) {
            if (c != column)
                minor[k++] = m[4 * c + r];
        }
    }
    float d = determinant3(minor);
    return (row + column) % 2 == 0 ? d : -d;
}

} // namespace

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& b) const
{
    Matrix4x4 result;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // result(r, c) is the sum over k of this(r, k) times b(k, c).
            result.m[4 * c + r] = m[r] * b.m[4 * c] + m[4 + r] * b.m[4 * c + 1] + m[8 + r] * b.m[4 * c + 2] +
                                  m[12 + r] * b.m[4 * c + 3];
        }
    }
    return result;
}

Vector4 Matrix4x4::operator*(const Vector4& v) const
{
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

Matrix4x4 Matrix4x4::inverse() const
{
    float cofactors[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r)
            cofactors[4 * c + r] = cofactor(m, r, c);
    }
    // Laplace expansion along row 0: m[4c] is element (0, c) and cofactors[4c] is C(0, c).
    float det = m[0] * cofactors[0] + m[4] * cofactors[4] + m[8] * cofactors[8] + m[12] * cofactors[12];
    if (det == 0.0f)
        reportError(1, "Matrix Inverse: Determinant is 0, matrix cannot be inverted");
    float reciprocal = 1.0f / det;
    // inverse(r, c) = C(c, r) / det: the transpose of the cofactors.
    Matrix4x4 result;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r)
            result.m[4 * c + r] = cofactors[4 * r + c] * reciprocal;
    }
    return result;
}

void Matrix4x4::invert()
{
    *this = inverse();
}

bool Matrix4x4::isIdentity() const
{
    const Matrix4x4 identity;
    for (int i = 0; i < 16; ++i) {
        // Uses an absolute tolerance of one float epsilon per element.
        if (!withinEpsilon(m[i], identity.m[i]))
            return false;
    }
    return true;
}

} // namespace qalder
