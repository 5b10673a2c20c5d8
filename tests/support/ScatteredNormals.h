#pragma once

#include "loaders/fbx/scene/FbxScene.h"

#include <random>

namespace qalder::test {

/// A scene mesh of triangles whose corners all lie on one point, each with a normal of its own
/// scattered at random: only a file made to stall the load has them. mesh.node is left to the
/// caller.
inline void makeScatteredNormals(fbx::Mesh& mesh, int triangles)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    mesh.controlPoints = {{0, 0, 0}};
    mesh.polygonStart.clear();
    for (int i = 0; i < triangles; ++i) {
        mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
        mesh.polygonVertices.insert(mesh.polygonVertices.end(), {0, 0, 0});
        for (int j = 0; j < 3; ++j)
            mesh.normals.direct.push_back({float(unit(random)), float(unit(random)), float(unit(random))});
    }
    mesh.polygonStart.push_back(int(mesh.polygonVertices.size()));
    mesh.hasNormals = true;
}

} // namespace qalder::test
