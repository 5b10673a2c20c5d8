#pragma once

#include "core/Array.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"

#include <cstdint>

namespace qalder {

/// The kind of value an Argument holds. The ten numeric kinds are script-visible; the two
/// object kinds are engine-only.
enum qArgumentType : uint32_t
{
    AT_BYTE = 0,
    AT_UBYTE = 1,
    AT_SHORT = 2,
    AT_USHORT = 3,
    AT_INT = 4,
    AT_UINT = 5,
    AT_FLOAT = 6,
    AT_INT64 = 7,
    AT_UINT64 = 8,
    AT_DOUBLE = 9,
    /// A plain object pointer (a script object or a value such as a Vector3); no reference held.
    AT_OBJECT = 10,
    /// A reference-counted engine object, held strongly.
    AT_REFOBJECT = 11,
};

/// A typed value handed to delegates and script calls. The field order is the layout the
/// script binding registers: value, object, reference, type.
class Argument
{
public:
    // Narrow kinds fill the whole value field, sign- or zero-extended by their own type, so a
    // wider reading of it (a script's intVal of a qByte) sees the same number, never stale bytes.
    explicit Argument(int8_t value) : type(AT_BYTE) { int64Val = value; }
    explicit Argument(uint8_t value) : type(AT_UBYTE) { uInt64Val = value; }
    explicit Argument(int16_t value) : type(AT_SHORT) { int64Val = value; }
    explicit Argument(uint16_t value) : type(AT_USHORT) { uInt64Val = value; }
    explicit Argument(int32_t value) : type(AT_INT) { int64Val = value; }
    explicit Argument(uint32_t value) : type(AT_UINT) { uInt64Val = value; }
    /// The float's bits in the low four bytes; the high four keep the zero of bits' initialiser.
    explicit Argument(float value) : type(AT_FLOAT) { floatVal = value; }
    explicit Argument(int64_t value) : type(AT_INT64) { int64Val = value; }
    explicit Argument(uint64_t value) : type(AT_UINT64) { uInt64Val = value; }
    explicit Argument(double value) : type(AT_DOUBLE) { doubleVal = value; }
    /// AT_OBJECT: the pointer only; the caller keeps the object alive for the call.
    explicit Argument(void* pointer);
    /// AT_REFOBJECT with a strong reference (empty for null). The object must have been made
    /// by the engine allocator.
    explicit Argument(qRefBase* engineObject);

    /// The numeric value, stored from the first byte (little-endian) and extended to 8 bytes.
    union
    {
        int8_t byteVal;
        uint8_t uByteVal;
        int16_t shortVal;
        uint16_t uShortVal;
        int32_t intVal;
        uint32_t uIntVal;
        float floatVal;
        int64_t int64Val;
        uint64_t uInt64Val;
        double doubleVal;
        uint64_t bits = 0;
    };
    void* object = nullptr;
    SharedPtr<qRefBase> reference;
    qArgumentType type;
};
Q_BITWISE_MOVABLE(Argument);

} // namespace qalder
