#pragma once

#include "loaders/fbx/scene/FbxScene.h"

#include <assimp/matrix4x4.h>

namespace qalder::fbx {

/// Our matrices and assimp's: both row-major, translation in the last column.
using DMatrix = aiMatrix4x4t<double>;

inline DMatrix toAi(const Matrix& a)
{
    DMatrix r;
    for (int i = 0; i < 16; ++i)
        (&r.a1)[i] = a.m[static_cast<size_t>(i)];
    return r;
}

inline Matrix fromAi(const DMatrix& a)
{
    Matrix r;
    for (int i = 0; i < 16; ++i)
        r.m[static_cast<size_t>(i)] = (&a.a1)[i];
    return r;
}

inline Matrix fromAi(const aiMatrix4x4& a)
{
    Matrix r;
    for (int i = 0; i < 16; ++i)
        r.m[static_cast<size_t>(i)] = static_cast<double>((&a.a1)[i]);
    return r;
}

} // namespace qalder::fbx
