/*
 * Division, in-place normalising through normalizeInPlace and text output for Vector4; the rest is
 * inline.
 */
#include "math/Vector4.h"

#include "core/String.h"
#include "math/NormalizeInPlace.h"

namespace qalder {

Vector4& Vector4::operator/=(float s)
{
    x /= s;
    y /= s;
    z /= s;
    w /= s;
    return *this;
}

void Vector4::normalize()
{
    normalizeInPlace(*this, "Vector4:normalize: Vector has length 0!");
}

String Vector4::toString() const
{
    return String(String("{ X: ", String(x), " Y: ", String(y)), " Z: ", String(z), " W: ", String(String(w), " }"));
}

} // namespace qalder
