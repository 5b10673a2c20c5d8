#include "loaders/fbx/scene/AssimpMatrix.h"
#include "loaders/fbx/scene/FbxScene.h"

#include <assimp/quaternion.h>
#include <assimp/vector3.h>

#include <cmath>
#include <cstring>

namespace qalder::fbx {
namespace {

// Two doubles that the compiler keeps in one register.
using Pair = double __attribute__((vector_size(16)));

Pair loadPair(const double* at)
{
    Pair p;
    std::memcpy(&p, at, sizeof p);
    return p;
}

} // namespace

Matrix Matrix::operator*(const Matrix& other) const
{
    // Two columns at a time, each entry summed from +0 in the order k = 0..3 as the plain triple
    // loop sums it (the same bits; a NaN may come out with the other sign): animations take
    // several products per joint and frame, and the compiler pairing the loop spilled registers.
    const double* b = other.m.data();
    const Pair b0 = loadPair(b), b1 = loadPair(b + 2), b2 = loadPair(b + 4), b3 = loadPair(b + 6), b4 = loadPair(b + 8),
               b5 = loadPair(b + 10), b6 = loadPair(b + 12), b7 = loadPair(b + 14);
    const Pair zero = {0.0, 0.0};
    Matrix r;
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) {
        const double* a = &m[i * 4];
        const Pair a0 = {a[0], a[0]}, a1 = {a[1], a[1]}, a2 = {a[2], a[2]}, a3 = {a[3], a[3]};
        const Pair left = zero + a0 * b0 + a1 * b2 + a2 * b4 + a3 * b6;
        const Pair right = zero + a0 * b1 + a1 * b3 + a2 * b5 + a3 * b7;
        std::memcpy(&r.m[i * 4], &left, sizeof left);
        std::memcpy(&r.m[i * 4 + 2], &right, sizeof right);
    }
    return r;
}

Matrix Matrix::inverse() const
{
    DMatrix a = toAi(*this);
    a.Inverse();
    return fromAi(a);
}

bool Matrix::isIdentity(double epsilon) const
{
    const Matrix identity;
    for (size_t i = 0; i < 16; ++i)
        if (std::abs(m[i] - identity.m[i]) > epsilon)
            return false;
    return true;
}

Matrix Matrix::fromTRS(const std::array<double, 3>& t, const std::array<double, 4>& q, const std::array<double, 3>& s)
{
    const aiQuaterniont<double> rotation(q[3], q[0], q[1], q[2]);
    const DMatrix a(aiVector3t<double>(s[0], s[1], s[2]), rotation, aiVector3t<double>(t[0], t[1], t[2]));
    return fromAi(a);
}

void Matrix::decompose(std::array<double, 3>& t, std::array<double, 4>& q, std::array<double, 3>& s) const
{
    aiVector3t<double> scale, position;
    aiQuaterniont<double> rotation;
    toAi(*this).Decompose(scale, rotation, position);
    t = {position.x, position.y, position.z};
    q = {rotation.x, rotation.y, rotation.z, rotation.w};
    s = {scale.x, scale.y, scale.z};
}

bool Matrix::isExactIdentity() const
{
    const Matrix identity;
    return std::memcmp(m.data(), identity.m.data(), sizeof m) == 0;
}

namespace {

bool allFinite(const Matrix& a)
{
    // x - x is +0 for a finite x and NaN for the rest, and a sum with a NaN in it is NaN.
    Pair sum = {0.0, 0.0};
#pragma GCC unroll 8
    for (size_t i = 0; i < 16; i += 2) {
        const Pair p = loadPair(&a.m[i]);
        sum += p - p;
    }
    return sum[0] == 0.0 && sum[1] == 0.0;
}

// An entry of a product of finite matrices with the identity sums one term of itself and
// signed zeros besides: the sum starting from +0, that is the entry with -0 made +0.
Matrix plusZero(const Matrix& a)
{
    Matrix r;
    const Pair zero = {0.0, 0.0};
#pragma GCC unroll 8
    for (size_t i = 0; i < 16; i += 2) {
        const Pair p = loadPair(&a.m[i]) + zero;
        std::memcpy(&r.m[i], &p, sizeof p);
    }
    return r;
}

} // namespace

Matrix Matrix::identityTimes() const
{
    return allFinite(*this) ? plusZero(*this) : Matrix() * *this;
}

Matrix Matrix::timesIdentity() const
{
    return allFinite(*this) ? plusZero(*this) : *this * Matrix();
}

std::array<double, 3> Matrix::transformPoint(const std::array<double, 3>& p) const
{
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i)
        r[static_cast<size_t>(i)] = (*this)(i, 0) * p[0] + (*this)(i, 1) * p[1] + (*this)(i, 2) * p[2] + (*this)(i, 3);
    return r;
}

} // namespace qalder::fbx
