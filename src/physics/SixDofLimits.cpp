/*
 * Reads and writes single bounds of a Bullet generic 6-DOF constraint. The public functions check
 * the constraint and the index, then turn the index into a combined axis from 0 to 5, adding 3 for
 * angular ones. The helpers map that axis to Bullet's linear limit vectors for 0 to 2 and its
 * angular ones for 3 to 5.
 */
#include "physics/SixDofLimits.h"

#include "physics/Joint.h"

#include <btBulletDynamicsCommon.h>

namespace qalder::SixDofLimits {

namespace {

/// Bullet's limit of one axis (0-5) with one bound replaced.
void setBound(btGeneric6DofConstraint* c, int axis, float value, bool lower)
{
    // Bullet's setLimit takes both bounds at once, so the current lower and upper vectors are read
    // and the unchanged bound is passed back. For example, axis 4 with lower -1 reads the angular
    // limits, takes k 1 and calls setLimit(4, -1, hi[1]).
    btVector3 lo;
    btVector3 hi;
    if (axis < 3) {
        c->getLinearLowerLimit(lo);
        c->getLinearUpperLimit(hi);
    } else {
        c->getAngularLowerLimit(lo);
        c->getAngularUpperLimit(hi);
    }
    const int k = axis % 3;
    c->setLimit(axis, lower ? value : lo[k], lower ? hi[k] : value);
}

float getBound(const btGeneric6DofConstraint* c, int axis, bool lower)
{
    // Picks the same vector by axis and bound, then returns component axis % 3. Axis 5 gives index
    // 2, the z component.
    btVector3 v;
    if (axis < 3) {
        if (lower)
            c->getLinearLowerLimit(v);
        else
            c->getLinearUpperLimit(v);
    } else {
        if (lower)
            c->getAngularLowerLimit(v);
        else
            c->getAngularUpperLimit(v);
    }
    return v[axis % 3];
}

} // namespace

void setLowerLin(btGeneric6DofConstraint* c, float value, uint32_t i)
{
    // Linear functions pass i straight through as the combined axis.
    if (c && i < jointDofCount)
        setBound(c, static_cast<int>(i), value, true);
}

float getLowerLin(const btGeneric6DofConstraint* c, uint32_t i)
{
    return c && i < jointDofCount ? getBound(c, static_cast<int>(i), true) : 0.0f;
}

void setUpperLin(btGeneric6DofConstraint* c, float value, uint32_t i)
{
    if (c && i < jointDofCount)
        setBound(c, static_cast<int>(i), value, false);
}

float getUpperLin(const btGeneric6DofConstraint* c, uint32_t i)
{
    return c && i < jointDofCount ? getBound(c, static_cast<int>(i), false) : 0.0f;
}

void setLowerAng(btGeneric6DofConstraint* c, float value, uint32_t i)
{
    // Angular index i becomes combined axis i + 3, so i 2, the z axis, addresses axis 5.
    if (c && i < jointDofCount)
        setBound(c, static_cast<int>(i) + 3, value, true);
}

float getLowerAng(const btGeneric6DofConstraint* c, uint32_t i)
{
    return c && i < jointDofCount ? getBound(c, static_cast<int>(i) + 3, true) : 0.0f;
}

void setUpperAng(btGeneric6DofConstraint* c, float value, uint32_t i)
{
    if (c && i < jointDofCount)
        setBound(c, static_cast<int>(i) + 3, value, false);
}

float getUpperAng(const btGeneric6DofConstraint* c, uint32_t i)
{
    return c && i < jointDofCount ? getBound(c, static_cast<int>(i) + 3, false) : 0.0f;
}

} // namespace qalder::SixDofLimits
