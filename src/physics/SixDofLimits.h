#pragma once

#include <cstdint>

class btGeneric6DofConstraint;

namespace qalder {

/// The limit operations that generic and spring joints share, on a live constraint (or
/// none). Index i selects x, y or z; a larger one changes nothing and reads 0. Angular bounds
/// are brought into [-pi, pi] by Bullet.
namespace SixDofLimits {

void setLowerLin(btGeneric6DofConstraint* c, float value, uint32_t i);
float getLowerLin(const btGeneric6DofConstraint* c, uint32_t i);
void setUpperLin(btGeneric6DofConstraint* c, float value, uint32_t i);
float getUpperLin(const btGeneric6DofConstraint* c, uint32_t i);
void setLowerAng(btGeneric6DofConstraint* c, float value, uint32_t i);
float getLowerAng(const btGeneric6DofConstraint* c, uint32_t i);
void setUpperAng(btGeneric6DofConstraint* c, float value, uint32_t i);
float getUpperAng(const btGeneric6DofConstraint* c, uint32_t i);

} // namespace SixDofLimits

} // namespace qalder
