/*
 * Holds the engine's current shader values and pushes them into programs. set records one tagged
 * UniVar per data source, and dataSourceOf maps a uniform name to its source through the single
 * name table. apply walks a program's bindings, uploads each current value the binding does not
 * already hold, then copies that value into the binding, so the binding mirrors what the program
 * last received. A binding starts untyped and takes its type from its first upload.
 */
#include "render/gl/ShaderValues.h"

#include "core/Log.h"
#include "render/gl/GLErrors.h"
#include "render/gl/GLShaderSet.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>

namespace qalder {

UniVar& UniVar::operator=(const UniVar& other)
{
    if (this == &other)
        return *this;
    if (type != 0 && type != other.type) {
        Logger::warning("Assigning UniVars with different types! assignment is ignored");
        return *this;
    }
    // An untyped UniVar takes its type and source from the first value it receives; the location
    // is never copied.
    if (type == 0) {
        type = other.type;
        source = other.source;
    }
    switch (type) {
    case 1: vec3 = other.vec3; break;
    case 2: vec4 = other.vec4; break;
    case 3: f = other.f; break;
    case 4: i = other.i; break;
    case 5: u = other.u; break;
    case 6: b = other.b; break;
    case 7: mat = other.mat; break;
    default: break;
    }
    return *this;
}

static bool within(float a, float b)
{
    // The tolerance is absolute. From magnitude 1 upward, neighbouring floats already differ by at
    // least this much, so such components compare exactly.
    return std::fabs(a - b) < 1.1920929e-7f;
}

bool UniVar::operator==(const UniVar& other) const
{
    if (type != other.type || type == 0)
        return false;
    switch (type) {
    case 1: return within(vec3.x, other.vec3.x) && within(vec3.y, other.vec3.y) && within(vec3.z, other.vec3.z);
    case 2: return vec4.x == other.vec4.x && vec4.y == other.vec4.y && vec4.z == other.vec4.z && vec4.w == other.vec4.w;
    case 3: return f == other.f;
    case 4: return i == other.i;
    case 5: return u == other.u;
    case 6: return b == other.b;
    default: return this == &other;
    }
}

const Map<String, qDataSource>& uniformNames()
{
    // A function-local static: built once, the first caller's thread, the others wait for it.
    static const Map<String, qDataSource> names = [] {
        Map<String, qDataSource> table;
        table.insert("qCameraPos", DS_CAMERA_POS);
        table.insert("qLightColor", DS_LIGHT_COLOR);
        table.insert("qLightRange", DS_LIGHT_RANGE);
        table.insert("qLightFalloff", DS_LIGHT_FALLOFF);
        table.insert("qLightCoefficient", DS_LIGHT_COEFFICIENT);
        table.insert("qLightDir", DS_LIGHT_DIR);
        table.insert("qBaseLightLevel", DS_BASE_LIGHT_LEVEL);
        table.insert("qModelViewProj", DS_MODEL_VIEW_PROJ);
        table.insert("qModelXform", DS_MODEL_XFORM);
        table.insert("qWorldToShadow0", DS_WORLD_TO_SHADOW0);
        table.insert("qWorldToShadow1", DS_WORLD_TO_SHADOW1);
        table.insert("qWorldToShadow2", DS_WORLD_TO_SHADOW2);
        table.insert("qObjectID", DS_OBJECT_ID);
        table.insert("qColor", DS_COLOR);
        // Sorted now: a lookup on a const map must not sort it.
        table.sort();
        table.setSorted(true);
        return table;
    }();
    return names;
}

void initUniformNames()
{
    uniformNames();
}

qDataSource dataSourceOf(const String& uniformName)
{
    const Map<String, qDataSource>& names = uniformNames();
    const uint32_t index = names.find(uniformName);
    // find returns count() for a name that is not in the table.
    return index == names.count() ? DS_NONE : names.valueAt(index);
}

void ShaderValues::set(qDataSource source, const UniVar& value)
{
    // A new entry is untyped, so it takes the value's type and source; an existing entry accepts
    // only the same type.
    currentValues.getOrInsert(source) = value;
}

const UniVar* ShaderValues::get(qDataSource source) const
{
    const uint32_t index = currentValues.find(source);
    return index == currentValues.count() ? nullptr : &currentValues.valueAt(index);
}

/// Uploads the value to the location by its type; false for types that are never uploaded.
static bool upload(const UniVar& value, int32_t location)
{
    switch (value.type) {
    case 1: Q_GL(glUniform3fv(location, 1, &value.vec3.x)); return true;
    case 2: Q_GL(glUniform4fv(location, 1, &value.vec4.x)); return true;
    case 3: Q_GL(glUniform1f(location, value.f)); return true;
    case 4: Q_GL(glUniform1i(location, value.i)); return true;
    case 5: Q_GL(glUniform1ui(location, value.u)); return true;
    case 7: Q_GL(glUniformMatrix4fv(location, 1, GL_FALSE, value.mat.data())); return true;
    default: return false;
    }
}

/// Whether the program already holds the value. Matrices compare here by their bits, which
/// UniVar's equality does not: an unchanged matrix is then not sent again.
static bool holds(const UniVar& binding, const UniVar& value)
{
    // Matrices compare bitwise. The first time, the binding's type is 0, so the check falls to
    // operator==, which returns false, and the matrix uploads.
    if (binding.type == 7 && value.type == 7)
        return std::memcmp(binding.mat.data(), value.mat.data(), sizeof(float) * 16) == 0;
    return binding == value;
}

void ShaderValues::apply(GLShaderSet& set)
{
    apply(set.bindings);
}

void ShaderValues::apply(Array<UniVar>& bindings)
{
    for (UniVar& binding : bindings) {
        // getOrInsert adds an untyped entry for a source never set. Type 0 never compares equal
        // and never uploads, so the binding is left untouched. For example, a qLightDir binding
        // before any light is set stays untyped, and its uniform keeps GL's default.
        const UniVar& current = currentValues.getOrInsert(binding.source);
        if (holds(binding, current))
            continue;
        // From now on the binding holds what the program holds.
        if (upload(current, binding.location))
            binding = current;
    }
}

} // namespace qalder
