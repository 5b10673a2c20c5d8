/*
 * Splits a scene matrix into translation, rotation and scale in doubles, then narrows each to
 * float.
 */
#include "loaders/fbx/FBXReader.h"

namespace qalder {

Transform toTransform(const fbx::Matrix& m)
{
    std::array<double, 3> t, s;
    std::array<double, 4> q;
    m.decompose(t, q, s);
    // The quaternion's components go in the order decompose wrote them.
    return Transform(Quaternion(float(q[0]), float(q[1]), float(q[2]), float(q[3])),
                     Vector3(float(t[0]), float(t[1]), float(t[2])), Vector3(float(s[0]), float(s[1]), float(s[2])));
}

} // namespace qalder
