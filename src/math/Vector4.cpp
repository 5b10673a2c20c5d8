#include "math/Vector4.h"

#include "core/Log.h"
#include "core/String.h"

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
    float s = length2();
    if (withinEpsilon(s, 1.0f))
        return;
    if (withinEpsilon(s, 0.0f)) {
        Logger::warning("Vector4:normalize: Vector has length 0!");
        x = 1.0f;
        return;
    }
    float l = std::sqrt(s);
    x /= l;
    y /= l;
    z /= l;
    w /= l;
}

String Vector4::toString() const
{
    return String(String("{ X: ", String(x), " Y: ", String(y)), " Z: ", String(z), " W: ", String(String(w), " }"));
}

} // namespace qalder
