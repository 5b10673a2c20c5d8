#pragma once

#include "core/SharedPtr.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/Surface.h"

#include <initializer_list>

namespace qalder {

/// A surface drawing a code-built mesh with the given positions (no mesh for an empty list).
inline SharedPtr<Surface> makeSurface(std::initializer_list<Vector3> positions, const char* name = "")
{
    SharedPtr<Surface> surface(new Surface(PM_TRIANGLES));
    surface->name = String(name);
    if (positions.size() != 0) {
        SharedPtr<Mesh> mesh(new Mesh());
        for (const Vector3& p : positions)
            mesh->positions.add(p);
        surface->setMesh(mesh);
    }
    return surface;
}

inline SharedPtr<Model> makeModel(std::initializer_list<SharedPtr<Surface>> surfaces)
{
    SharedPtr<Model> model(new Model(String("test")));
    for (const SharedPtr<Surface>& surface : surfaces)
        model->surfaces.add(surface);
    return model;
}

} // namespace qalder
