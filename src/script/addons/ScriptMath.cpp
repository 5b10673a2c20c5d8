/*
 * Registers math functions for scripts: bit-pattern conversions between floats and unsigned
 * integers, a tolerance comparison closeTo in two precisions, and single-precision C library
 * functions. closeTo and fraction are written here; the rest are bound directly.
 */
#include "script/addons/ScriptMath.h"

#include "script/ScriptBinder.h"

#include <angelscript.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qalder {

using ScriptApi::registerFunction;

namespace {

template <class Real> bool closeToImpl(Real a, Real b, Real epsilon)
{
    // Exact equality, infinities of one sign included, passes here; NaN fails every comparison
    // below as well.
    if (a == b)
        return true;
    const Real minimum = std::numeric_limits<Real>::min();
    Real difference = std::fabs(a - b);
    // Near zero a relative test is meaningless, so an absolute bound is used: for float, 0.00001
    // times the smallest normal (about 1.18e-38) is roughly 1.2e-43, so closeTo(0, 1e-30) is
    // false.
    if (a == 0 || b == 0 || difference < minimum)
        return difference < epsilon * minimum;
    // closeTo(1.0f, 1.00001f): the difference is about 1e-5 over a sum of about 2, roughly 5e-6,
    // below the default 0.00001, so true.
    return difference / (std::fabs(a) + std::fabs(b)) < epsilon;
}

/// The same bits read as another type of the same size: a float and its IEEE bits, both ways.
template <class To, class From> To sameBits(From value)
{
    // std::bit_cast only compiles when both types have the same size, so each binding must pair
    // float with uint and double with uint64.
    return std::bit_cast<To>(value);
}

} // namespace

bool closeTo(float a, float b, float epsilon)
{
    return closeToImpl(a, b, epsilon);
}

bool closeTo(double a, double b, double epsilon)
{
    return closeToImpl(a, b, epsilon);
}

float fraction(float value)
{
    float integral;
    // modf keeps the argument's sign in the fractional part: -2.5 gives -0.5.
    return std::modf(value, &integral);
}

void registerScriptMath(asIScriptEngine* engine)
{
    // The engine's script library calls natively; a build for generic calling only would
    // reject every binding below, and the registration check reports that.
    registerFunction<float(uint32_t)>(engine, "float fpFromIEEE(uint)", sameBits<float, uint32_t>);
    registerFunction<uint32_t(float)>(engine, "uint fpToIEEE(float)", sameBits<uint32_t, float>);
    registerFunction<double(uint64_t)>(engine, "double fpFromIEEE(uint64)", sameBits<double, uint64_t>);
    registerFunction<uint64_t(double)>(engine, "uint64 fpToIEEE(double)", sameBits<uint64_t, double>);
    // The defaults give float a looser tolerance than double.
    registerFunction<bool(float, float, float)>(engine, "bool closeTo(float, float, float = 0.00001f)", closeTo);
    registerFunction<bool(double, double, double)>(engine, "bool closeTo(double, double, double = 0.0000000001)",
                                                   closeTo);

    // The C library's single-precision functions, bound directly.
    registerFunction<float(float)>(engine, "float cos(float)", cosf);
    registerFunction<float(float)>(engine, "float sin(float)", sinf);
    registerFunction<float(float)>(engine, "float tan(float)", tanf);
    registerFunction<float(float)>(engine, "float acos(float)", acosf);
    registerFunction<float(float)>(engine, "float asin(float)", asinf);
    registerFunction<float(float)>(engine, "float atan(float)", atanf);
    registerFunction<float(float, float)>(engine, "float atan2(float,float)", atan2f);
    registerFunction<float(float)>(engine, "float cosh(float)", coshf);
    registerFunction<float(float)>(engine, "float sinh(float)", sinhf);
    registerFunction<float(float)>(engine, "float tanh(float)", tanhf);
    registerFunction<float(float)>(engine, "float log(float)", logf);
    registerFunction<float(float)>(engine, "float log10(float)", log10f);
    registerFunction<float(float, float)>(engine, "float pow(float, float)", powf);
    registerFunction<float(float)>(engine, "float sqrt(float)", sqrtf);
    registerFunction<float(float)>(engine, "float ceil(float)", ceilf);
    registerFunction<float(float)>(engine, "float abs(float)", fabsf);
    registerFunction<float(float)>(engine, "float floor(float)", floorf);
    registerFunction<float(float)>(engine, "float fraction(float)", fraction);
}

} // namespace qalder
