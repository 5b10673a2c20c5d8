#pragma once

#include "script/AngelScriptFwd.h"

namespace qalder {

/// Single-precision math functions, IEEE 754 bit-pattern conversions and "closeTo" for
/// scripts. The first registration of the script API.
void registerScriptMath(asIScriptEngine* engine);

/// closeTo in single and double precision: equal values, or a relative difference below
/// epsilon; against 0 (or below the smallest normal value) the difference must be below
/// epsilon times that smallest normal value. NaN is close to nothing.
bool closeTo(float a, float b, float epsilon);
bool closeTo(double a, double b, double epsilon);
/// The fractional part with the argument's sign.
float fraction(float value);

} // namespace qalder
