#pragma once

#include "core/BitwiseMovable.h"
#include "core/Map.h"
#include "core/String.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <cstdint>

namespace qalder {

class GLShaderSet;

/// The shader values the engine supplies, each received by a uniform of a fixed name
/// (uniformNames) and always of one type; 0 is none.
enum qDataSource : int32_t
{
    DS_NONE = 0,
    DS_CAMERA_POS = 1,
    DS_LIGHT_COLOR = 2,
    DS_LIGHT_RANGE = 3,
    DS_LIGHT_FALLOFF = 4,
    DS_LIGHT_COEFFICIENT = 5,
    DS_LIGHT_DIR = 6,
    DS_BASE_LIGHT_LEVEL = 7,
    DS_MODEL_VIEW_PROJ = 8,
    DS_MODEL_XFORM = 9,
    DS_WORLD_TO_SHADOW0 = 10,
    DS_WORLD_TO_SHADOW1 = 11,
    DS_WORLD_TO_SHADOW2 = 12,
    DS_OBJECT_ID = 13,
    DS_COLOR = 14,
};

/// One shader value of one of seven types, tagged; or, with type 0, a program's binding of a
/// data source to a uniform location. Fields of other types than the tag's keep their defaults.
struct UniVar
{
    UniVar() = default;
    UniVar(qDataSource dataSource, const Vector4& value) : vec4(value), type(2), source(dataSource) {}
    UniVar(qDataSource dataSource, const Matrix4x4& value) : mat(value), type(7), source(dataSource) {}
    UniVar(qDataSource dataSource, const Vector3& value) : vec3(value), type(1), source(dataSource) {}
    UniVar(qDataSource dataSource, unsigned value) : u(value), type(5), source(dataSource) {}
    UniVar(qDataSource dataSource, float value) : f(value), type(3), source(dataSource) {}
    /// A binding: type 0 until the program receives its first value.
    UniVar(qDataSource dataSource, int32_t uniformLocation) : source(dataSource), location(uniformLocation) {}
    UniVar(const UniVar&) = default;

    /// Takes the other's value of this value's type: an untyped value first takes the other's
    /// type and source. Values of different types warn "Assigning UniVars with different
    /// types! assignment is ignored" and leave this one unchanged. The location stays.
    UniVar& operator=(const UniVar& other);
    /// False for different types and for type 0; vectors of three compare within 1.1920929e-7,
    /// the other values exactly; a matrix equals only itself (matrices always upload).
    bool operator==(const UniVar& other) const;

    Vector3 vec3;
    Vector4 vec4;
    Matrix4x4 mat;
    float f = 0.0f;
    uint32_t u = 0;
    int32_t i = 0;
    bool b = false;
    /// 0 none, 1 Vector3, 2 Vector4, 3 float, 4 int, 5 unsigned, 6 bool, 7 Matrix4x4.
    int32_t type = 0;
    qDataSource source = DS_NONE;
    int32_t location = 0;
};
Q_BITWISE_MOVABLE(UniVar);

/// The uniform name of each data source; names compare case-sensitively. Built once, on the
/// first call, race-free from any thread; constant afterwards.
const Map<String, qDataSource>& uniformNames();
/// Builds uniformNames ahead of the first program link: the GL device calls it at start-up.
void initUniformNames();
/// The data source a uniform of that name receives; DS_NONE for names not in the table.
qDataSource dataSourceOf(const String& uniformName);

/// The current value of every data source, as last set, and the uploads of changed values to
/// programs. The GL device owns one; only the thread with the context current uses it.
class ShaderValues
{
public:
    /// Assigns the source's current value (an untyped entry is made on first use).
    void set(qDataSource source, const UniVar& value);
    /// Null when the source was never set.
    const UniVar* get(qDataSource source) const;
    /// Uploads to the program, which must be current, every value that differs from what it
    /// last received (matrices compared by value); values never set are not uploaded.
    void apply(GLShaderSet& set);
    /// The same for another program of the set, with its own bindings.
    void apply(Array<UniVar>& bindings);

    Map<qDataSource, UniVar> currentValues;
};

} // namespace qalder
