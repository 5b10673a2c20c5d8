#include "script/addons/ScriptMath.h"

#include "script/ScriptRegistrar.h"

#include <angelscript.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qalder {

using namespace ScriptRegistrar;

namespace {

template <class Real> bool closeToImpl(Real a, Real b, Real epsilon)
{
    if (a == b)
        return true;
    const Real minimum = std::numeric_limits<Real>::min();
    Real difference = std::fabs(a - b);
    if (a == 0 || b == 0 || difference < minimum)
        return difference < epsilon * minimum;
    return difference / (std::fabs(a) + std::fabs(b)) < epsilon;
}

float fpFromIEEE(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t fpToIEEE(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double fpFromIEEE(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint64_t fpToIEEE(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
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
    return std::modf(value, &integral);
}

void registerScriptMath(asIScriptEngine* engine)
{
    // The engine's script library calls natively; a build for generic calling only would
    // reject every binding below, and the registration check reports that.
    globalFunction(engine, "float fpFromIEEE(uint)", asFUNCTIONPR(fpFromIEEE, (uint32_t), float), asCALL_CDECL);
    globalFunction(engine, "uint fpToIEEE(float)", asFUNCTIONPR(fpToIEEE, (float), uint32_t), asCALL_CDECL);
    globalFunction(engine, "double fpFromIEEE(uint64)", asFUNCTIONPR(fpFromIEEE, (uint64_t), double), asCALL_CDECL);
    globalFunction(engine, "uint64 fpToIEEE(double)", asFUNCTIONPR(fpToIEEE, (double), uint64_t), asCALL_CDECL);
    globalFunction(engine, "bool closeTo(float, float, float = 0.00001f)",
                   asFUNCTIONPR(closeTo, (float, float, float), bool), asCALL_CDECL);
    globalFunction(engine, "bool closeTo(double, double, double = 0.0000000001)",
                   asFUNCTIONPR(closeTo, (double, double, double), bool), asCALL_CDECL);

    // The C library's single-precision functions, bound directly.
    globalFunction(engine, "float cos(float)", asFUNCTIONPR(cosf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float sin(float)", asFUNCTIONPR(sinf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float tan(float)", asFUNCTIONPR(tanf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float acos(float)", asFUNCTIONPR(acosf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float asin(float)", asFUNCTIONPR(asinf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float atan(float)", asFUNCTIONPR(atanf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float atan2(float,float)", asFUNCTIONPR(atan2f, (float, float), float), asCALL_CDECL);
    globalFunction(engine, "float cosh(float)", asFUNCTIONPR(coshf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float sinh(float)", asFUNCTIONPR(sinhf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float tanh(float)", asFUNCTIONPR(tanhf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float log(float)", asFUNCTIONPR(logf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float log10(float)", asFUNCTIONPR(log10f, (float), float), asCALL_CDECL);
    globalFunction(engine, "float pow(float, float)", asFUNCTIONPR(powf, (float, float), float), asCALL_CDECL);
    globalFunction(engine, "float sqrt(float)", asFUNCTIONPR(sqrtf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float ceil(float)", asFUNCTIONPR(ceilf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float abs(float)", asFUNCTIONPR(fabsf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float floor(float)", asFUNCTIONPR(floorf, (float), float), asCALL_CDECL);
    globalFunction(engine, "float fraction(float)", asFUNCTIONPR(fraction, (float), float), asCALL_CDECL);
}

} // namespace qalder
