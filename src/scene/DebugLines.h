#pragma once

#include "core/Array.h"
#include "math/Vector3.h"
#include "resources/Mesh.h"

#include <cstdint>

namespace qalder {

// Building blocks of the debug line meshes: positions in world coordinates, two indices a line.

/// A line from a to b.
inline void addLine(Mesh& lines, const Vector3& a, const Vector3& b)
{
    uint32_t first = lines.positions.count();
    lines.positions.add(a);
    lines.positions.add(b);
    lines.indices.add(first);
    lines.indices.add(first + 1);
}

/// The twelve edges of a box whose corners are numbered so that the two ends of each edge
/// differ in one bit.
inline void addBoxEdges(Mesh& lines, const Vector3 (&corners)[8])
{
    for (uint32_t i = 0; i < 8; ++i) {
        for (uint32_t bit = 1; bit < 8; bit <<= 1) {
            if ((i & bit) == 0)
                addLine(lines, corners[i], corners[i | bit]);
        }
    }
}

/// The triangles of a mesh as lines, every position through place (a function of the mesh's
/// point giving the world point).
template <class Place> void addTriangleEdges(Mesh& lines, const Mesh& source, Place place)
{
    uint32_t first = lines.positions.count();
    for (const Vector3& p : source.positions)
        lines.positions.add(place(p));
    const Array<uint32_t>& indices = source.indices;
    for (uint32_t i = 0; i + 2 < indices.count(); i += 3) {
        for (uint32_t edge = 0; edge < 3; ++edge) {
            lines.indices.add(first + indices[i + edge]);
            lines.indices.add(first + indices[i + (edge + 1) % 3]);
        }
    }
}

} // namespace qalder
