#include "core/Argument.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qalder {

// The shared script vocabulary: "void Action()", the user-reference interface "iRefObj",
// and the value type Argument with its kinds.
//
// Argument is 8-byte aligned, but the script library keeps value types on its stack aligned to
// 4 bytes only. So the functions here never touch a script Argument as a C++ Argument: they
// read and write its bytes at the fixed offsets of the record. The script side holds plain
// data only (no destructor is registered), so it never owns an engine reference either.

namespace {

constexpr size_t ValueOffset = offsetof(Argument, bits);
constexpr size_t ObjectOffset = offsetof(Argument, object);
constexpr size_t ReferenceOffset = offsetof(Argument, reference);
constexpr size_t TypeOffset = offsetof(Argument, type);

static_assert(ValueOffset == 0 && ObjectOffset == 8 && ReferenceOffset == 16 && TypeOffset == 24 &&
                  sizeof(Argument) == 32,
              "scripts see Argument as value, object pointer, reference block, type");
static_assert(sizeof(SharedPtr<qRefBase>) == sizeof(void*), "the reference is one block pointer");

void writeType(void* memory, qArgumentType type)
{
    std::memcpy(static_cast<char*>(memory) + TypeOffset, &type, sizeof(type));
}

} // namespace

void declareArgumentTypes(asIScriptEngine* engine)
{
    ScriptRegistrar::enumType(engine, "qArgumentType");
    ScriptRegistrar::enumValue(engine, "qArgumentType", "AT_BYTE", AT_BYTE);
    ScriptRegistrar::enumValue(engine, "qArgumentType", "AT_UBYTE", AT_UBYTE);
    ScriptRegistrar::enumValue(engine, "qArgumentType", "AT_SHORT", AT_SHORT);
    ScriptRegistrar::enumValue(engine, "qArgumentType", "AT_USHORT", AT_USHORT);
    ScriptRegistrar::enumValue(engine, "qArgumentType", "AT_INT", AT_INT);
    ScriptRegistrar::enumValue(engine, "qArgumentType", "AT_UINT", AT_UINT);
    ScriptRegistrar::enumValue(engine, "qArgumentType", "AT_FLOAT", AT_FLOAT);
    ScriptRegistrar::enumValue(engine, "qArgumentType", "AT_INT64", AT_INT64);
    ScriptRegistrar::enumValue(engine, "qArgumentType", "AT_UINT64", AT_UINT64);
    ScriptRegistrar::enumValue(engine, "qArgumentType", "AT_DOUBLE", AT_DOUBLE);
    ScriptRegistrar::funcdef(engine, "void Action()");
    ScriptRegistrar::funcdef(engine, "void PickingCallback(Object@, Vector3, Vector3)");
    ScriptRegistrar::interfaceType(engine, "iRefObj");
    // Plain data to the script library; the C++ traits only matter for passing by value, which
    // no registered function does.
    ScriptRegistrar::objectType(engine, "Argument", sizeof(Argument),
                                asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_CDK | asOBJ_APP_CLASS_ALIGN8);
}

// Stores the value widened to the whole 8-byte field, as the C++ constructors do (sign- or
// zero-extended by its type; a float's high bytes zero), and empties the reference; the object
// pointer stays as it was.
template <class T, qArgumentType Kind> static void ArgumentConstruct(T value, void* memory)
{
    uint64_t bits = 0;
    if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        bits = static_cast<uint64_t>(static_cast<int64_t>(value));
    else if constexpr (std::is_integral_v<T>)
        bits = static_cast<uint64_t>(value);
    else
        std::memcpy(&bits, &value, sizeof(value));
    std::memcpy(static_cast<char*>(memory) + ValueOffset, &bits, sizeof(bits));
    std::memset(static_cast<char*>(memory) + ReferenceOffset, 0, sizeof(void*));
    writeType(memory, Kind);
}

// Value, object pointer and type. The reference stays empty: nothing would release it on the
// script side, and scripts cannot make an Argument that holds one.
static void ArgumentCopyConstruct(const void* source, void* memory)
{
    std::memcpy(static_cast<char*>(memory) + ValueOffset, static_cast<const char*>(source) + ValueOffset, 8);
    std::memcpy(static_cast<char*>(memory) + ObjectOffset, static_cast<const char*>(source) + ObjectOffset, 8);
    std::memset(static_cast<char*>(memory) + ReferenceOffset, 0, sizeof(void*));
    std::memcpy(static_cast<char*>(memory) + TypeOffset, static_cast<const char*>(source) + TypeOffset,
                sizeof(qArgumentType));
}

static qArgumentType ArgumentType(const void* memory)
{
    qArgumentType type;
    std::memcpy(&type, static_cast<const char*>(memory) + TypeOffset, sizeof(type));
    return type;
}

void registerArgumentMembers(asIScriptEngine* engine)
{
    const char* type = "Argument";
    ScriptApi::TypeBinder r(engine, type);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qByte)", ArgumentConstruct<int8_t, AT_BYTE>);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qUByte)", ArgumentConstruct<uint8_t, AT_UBYTE>);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qShort)", ArgumentConstruct<int16_t, AT_SHORT>);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qUShort)", ArgumentConstruct<uint16_t, AT_USHORT>);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qInt)", ArgumentConstruct<int32_t, AT_INT>);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qUInt)", ArgumentConstruct<uint32_t, AT_UINT>);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qFloat)", ArgumentConstruct<float, AT_FLOAT>);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qInt64)", ArgumentConstruct<int64_t, AT_INT64>);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qUInt64)", ArgumentConstruct<uint64_t, AT_UINT64>);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(qDouble)", ArgumentConstruct<double, AT_DOUBLE>);
    r.behaviour(asBEHAVE_CONSTRUCT, "void f(const Argument& in)", ArgumentCopyConstruct);
    r.property<&Argument::bits>("qUByte uByteVal");
    r.property<&Argument::bits>("qByte byteVal");
    r.property<&Argument::bits>("qShort shortVal");
    r.property<&Argument::bits>("qUShort uShortVal");
    r.property<&Argument::bits>("qInt intVal");
    r.property<&Argument::bits>("qUInt uIntVal");
    r.property<&Argument::bits>("qFloat floatVal");
    r.property<&Argument::bits>("qInt64 int64Val");
    r.property<&Argument::bits>("qUInt64 uInt64Val");
    r.property<&Argument::bits>("qDouble doubleVal");
    r.method("qArgumentType type() const", ArgumentType);
}

} // namespace qalder
