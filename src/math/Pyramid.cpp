/*
 * Builds the pyramid's five vertices and its eighteen triangle indices from a height and two
 * half-angles, then hands both to setGeometry. The constructor runs build with the defaults, so a
 * new pyramid already has geometry, and a later build replaces it.
 */
#include "math/Pyramid.h"

#include "core/Error.h"

#include <cmath>

namespace qalder {

Pyramid::Pyramid(uint32_t type) : Convex(type)
{
    build(1.0f, 0.7853982f, 0.7853982f);
}

Shape* Pyramid::clone() const
{
    return new Pyramid(*this);
}

void Pyramid::build(float height, float angle1, float angle2)
{
    if (angle1 == 0.0f)
        reportError(1, "Pyramid: topAngle1 is 0!");
    // Written as "not less than" so that a NaN angle is reported as well.
    if (!(angle1 < 1.5707964f))
        reportError(1, "Pyramid: topAngle1 is >= 90.0f!");
    if (angle2 == 0.0f)
        reportError(1, "Pyramid: topAngle2 is 0!");
    if (!(angle2 < 1.5707964f))
        reportError(1, "Pyramid: topAngle2 is >= 90.0f!");

    // Half the base width along X. With the defaults, height 1 and pi/4, tan gives 1, so the base
    // corners sit at (+-1, 1, +-1).
    float dx = std::tan(angle1) * height;
    float dz = std::tan(angle2) * height;

    Array<Vector3> vertices;
    vertices.setCapacity(5);
    vertices.add(Vector3(0.0f, 0.0f, 0.0f));
    vertices.add(Vector3(dx, height, dz));
    vertices.add(Vector3(dx, height, -dz));
    vertices.add(Vector3(-dx, height, -dz));
    vertices.add(Vector3(-dx, height, dz));

    // Four sides, then the base as two triangles.
    static const uint32_t triangles[] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 1, 2, 3, 1, 3, 4};
    Array<uint32_t> indices;
    indices.setCapacity(18);
    for (uint32_t index : triangles)
        indices.add(index);

    setGeometry(vertices, indices);
}

} // namespace qalder
