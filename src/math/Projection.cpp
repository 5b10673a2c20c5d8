/*
 * Builds perspective and orthographic matrices for axes in which view +Y is depth, +Z is up and +X
 * is right. Each setter writes only the elements it uses, and viewProjection reads only those
 * elements of m. getRay builds a pick ray: directly for an orthographic projection, and for a
 * perspective one by unprojecting the near and far clip depths through the inverted
 * view-projection.
 */
#include "math/Projection.h"

#include "core/Error.h"

#include <cmath>

namespace qalder {

Projection::Projection(float fovy_, float aspect_, float nearDistance_, float farDistance_) : perspective(PERSPECTIVE)
{
    setPerspective(fovy_, aspect_, nearDistance_, farDistance_);
}

Projection::Projection(float left_, float right_, float bottom_, float top_, float nearDistance_, float farDistance_)
{
    setOrtho(left_, right_, bottom_, top_, nearDistance_, farDistance_);
}

void Projection::setPerspective(float newFovy, float newAspect, float newNear, float newFar)
{
    perspective = PERSPECTIVE;
    if (newFovy == 0.0f || newNear - newFar == 0.0f)
        reportError(1, "Invalid parameters to Set Perspective: fovy is 0 or zNear == zFar");
    nearDistance = newNear;
    farDistance = newFar;
    aspect = newAspect;
    fovy = newFovy;
    // tan(pi/2 - x) is cot x, with fovy converted from degrees to radians. A fovy of 90 gives f =
    // cot(pi/4) = 1.
    const float f = std::tan(1.5707964f - newFovy * 0.5f / 180.0f * 3.1415927f);
    m[0] = f / newAspect;
    m[5] = 0.0f;
    // Clip depth comes from view Y. With near 1 and far 3, m[6] = 2 and m[14] = -3, so y = 1 gives
    // (2 - 3) / 1 = -1 and y = 3 gives (6 - 3) / 3 = 1.
    m[6] = -((newNear + newFar) / (newNear - newFar));
    // Clip w takes view Y, which produces the perspective divide.
    m[7] = 1.0f;
    m[9] = f;
    m[10] = 0.0f;
    m[14] = newFar * 2.0f * newNear / (newNear - newFar);
    m[15] = 0.0f;
}

void Projection::setOrtho(float newLeft, float newRight, float newBottom, float newTop, float newNear, float newFar)
{
    perspective = ORTHOGONAL;
    if (newRight - newLeft == 0.0f || newTop - newBottom == 0.0f || newFar - newNear == 0.0f)
        reportError(1, "Invalid paramters to Set Ortho: right == left or top == bottom or far == near");
    left = newLeft;
    right = newRight;
    bottom = newBottom;
    top = newTop;
    nearDistance = newNear;
    farDistance = newFar;
    // With left -2 and right 2, m[0] = 0.5 and m[12] = 0.
    m[0] = 2.0f / (newRight - newLeft);
    m[6] = -2.0f / (newFar - newNear);
    m[9] = 2.0f / (newTop - newBottom);
    m[12] = -(newLeft + newRight) / (newRight - newLeft);
    m[13] = -(newBottom + newTop) / (newTop - newBottom);
    // With near 1 and far 3, m[6] = -1 and m[14] = 2, so y = 1 maps to 1 and y = 3 maps to -1.
    m[14] = (newNear + newFar) / (newFar - newNear);
    m[15] = 1.0f;
}

void Projection::set_FOV(float newFovy)
{
    // A perspective projection that was never set (fovy 0) also ignores the call.
    if (fovy == 0.0f || perspective != PERSPECTIVE)
        return;
    setPerspective(newFovy, aspect, nearDistance, farDistance);
}

Matrix4x4 Projection::viewProjection(const Transform& view) const
{
    // A copy: building the matrix writes its cache, and the caller's may be shared.
    Transform local(view);
    const Matrix4x4& v = local.getMatrix();
    Matrix4x4 result;
    for (int c = 0; c < 4; ++c) {
        // Only column 3 of the view matrix carries the translation, so the projection's m[12..15]
        // terms are added there alone.
        const float w = c == 3 ? 1.0f : 0.0f;
        result.m[4 * c + 0] = m[0] * v.m[4 * c + 0] + m[12] * w;
        // Clip Y comes from view row 2 (Z, up), while clip Z and W come from view row 1 (Y,
        // depth).
        result.m[4 * c + 1] = m[9] * v.m[4 * c + 2] + m[13] * w;
        result.m[4 * c + 2] = m[6] * v.m[4 * c + 1] + m[14] * w;
        result.m[4 * c + 3] = m[7] * v.m[4 * c + 1] + m[15] * w;
    }
    return result;
}

Ray Projection::getRay(float x, float y, const Transform& t) const
{
    if (perspective != PERSPECTIVE) {
        // Straight along the camera's +Y axis through the point, from the near to the far
        // plane; x and y span the whole left-right and bottom-top range, wherever it sits.
        const float cx = (left + right) * 0.5f + (right - left) * 0.5f * x;
        const float cz = (bottom + top) * 0.5f + (top - bottom) * 0.5f * y;
        Vector3 nearPoint = t.transformPoint(Vector3(cx, nearDistance, cz));
        Vector3 farPoint = t.transformPoint(Vector3(cx, farDistance, cz));
        return Ray(nearPoint, farPoint - nearPoint, (farPoint - nearPoint).length());
    }
    // The inverse of view times projection takes clip points back to the world.
    Matrix4x4 p = viewProjection(t.inverse());
    p.invert();
    auto unproject = [&](float z) {
        Vector4 h = p * Vector4(x, y, z, 1.0f);
        // A w of about zero cannot be divided through; this is a fatal error.
        if (std::fabs(h.w - 0.0f) < 1.1920929e-7f)
            reportError(1, "Camera.getRay():  Couldn't construct ray");
        return Vector3(h.x / h.w, h.y / h.w, h.z / h.w);
    };
    Vector3 p1 = unproject(-1.0f);
    Vector3 p2 = unproject(1.0f);
    // The direction runs from the camera position through the near point. The length is the
    // distance between the unprojected near and far points.
    return Ray(p1, p1 - t.get_position(), (p2 - p1).length());
}

} // namespace qalder
