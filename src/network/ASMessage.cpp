/*
 * Serialises a script object's properties into a BitStream and rebuilds a fresh object of the same
 * type from one. write sends an 8-bit type id, then walks the properties with Writer. read
 * default-constructs an object and fills it with Reader, which mirrors each encoding bit for bit,
 * so both sides must walk the same property list in the same order. Primitives go as raw bits and
 * registered value types in fixed layouts. Script members go inline, and handles as a presence bit
 * followed by the target's properties. Depth and handled objects are capped on both sides.
 */
#include "network/ASMessage.h"

#include "core/Error.h"
#include "core/Log.h"
#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "network/transport/BitStream.h"

#include <angelscript.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

namespace qalder::Network {

namespace {

// The largest length a 16-bit field can carry, and both sides use that width for String lengths.
constexpr uint32_t MaxStringBytes = 65535;
// The float machine epsilon: a scale this close to 1 on every axis is sent as a single 0 bit.
constexpr float ScaleEpsilon = 1.1920929e-7f;

using PropertyFunction = std::function<bool(int typeId, void* address)>;

// A script class aligns its properties to four bytes at most, so a handle may sit at an
// address a pointer load must not assume.
asIScriptObject* loadHandle(const void* slot)
{
    asIScriptObject* object = nullptr;
    std::memcpy(&object, slot, sizeof(object));
    return object;
}

void storeHandle(void* slot, asIScriptObject* object)
{
    std::memcpy(slot, &object, sizeof(object));
}

bool forEachScriptProperty(asIScriptObject* object, const PropertyFunction& function)
{
    // A null object counts as failure, so writing a message without an object ends after its type
    // byte.
    if (object == nullptr)
        return false;
    const asUINT count = object->GetPropertyCount();
    for (asUINT i = 0; i < count; ++i) {
        void* address = object->GetAddressOfProperty(i);
        if (address == nullptr)
            reportError(1, "iNetMessage: Object serialization/deserialization failed! Couldn't resolve address of "
                           "object property");
        if (!function(object->GetPropertyTypeId(i), address))
            return false;
    }
    return true;
}

String typeName(asIScriptEngine* engine, int typeId)
{
    const char* name = engine->GetTypeDeclaration(typeId, true);
    return name ? String(name) : String(static_cast<int32_t>(typeId));
}

/// Where a property's bytes go; false for a type that cannot travel.
enum class Shape
{
    Primitive,
    Value,
    ScriptHandle,
    ScriptMember,
    Unsupported,
};

Shape shapeOf(int typeId, const NetScriptHost& host, NetValueKind& kind)
{
    // Non-object ids from bool to double are primitives; the range check relies on AngelScript
    // numbering these ids consecutively. Enums and other non-object ids are unsupported. kind is
    // set only for Shape::Value.
    if ((typeId & asTYPEID_MASK_OBJECT) == 0)
        return typeId >= asTYPEID_BOOL && typeId <= asTYPEID_DOUBLE ? Shape::Primitive : Shape::Unsupported;
    if (typeId & asTYPEID_APPOBJECT)
        return host.getValueKind(typeId, kind) ? Shape::Value : Shape::Unsupported;
    if (typeId & asTYPEID_SCRIPTOBJECT)
        return (typeId & asTYPEID_OBJHANDLE) ? Shape::ScriptHandle : Shape::ScriptMember;
    return Shape::Unsupported;
}

uint32_t primitiveBits(int typeId)
{
    switch (typeId) {
    case asTYPEID_BOOL: return 1;
    case asTYPEID_INT8:
    case asTYPEID_UINT8: return 8;
    case asTYPEID_INT16:
    case asTYPEID_UINT16: return 16;
    case asTYPEID_INT32:
    case asTYPEID_UINT32:
    case asTYPEID_FLOAT: return 32;
    // Reached by INT64, UINT64 and DOUBLE, the only primitives left once shapeOf has limited the
    // ids to bool..double.
    default: return 64;
    }
}

void writeFloats(BitStream& stream, std::initializer_list<float> values)
{
    for (float value : values)
        stream.writeBits(std::bit_cast<uint32_t>(value), 32);
}

bool readFloat(BitStream& stream, float& value)
{
    uint64_t bits = 0;
    if (!stream.readBits(bits, 32))
        return false;
    value = std::bit_cast<float>(static_cast<uint32_t>(bits));
    return true;
}

bool readVector3(BitStream& stream, Vector3& v)
{
    return readFloat(stream, v.z) && readFloat(stream, v.y) && readFloat(stream, v.x);
}

// Writing -----------------------------------------------------------------------------------

struct Writer
{
    BitStream& stream;
    NetScriptHost& host;
    asIScriptEngine* engine;
    uint32_t handles = 0;

    bool unsupported(int typeId) const
    {
        Logger::warning(String("iNetMessage: property of type ", typeName(engine, typeId), " currently not supported"));
        return false;
    }

    bool object(asIScriptObject* object, uint32_t depth)
    {
        // The message object is depth 0, so objects MaxDepth levels down are still written, and
        // one level more fails the whole write.
        if (depth > ASMessage::MaxDepth) {
            Logger::warning(String("iNetMessage: objects nested deeper than ",
                                   String(static_cast<uint32_t>(ASMessage::MaxDepth)), " levels cannot be sent"));
            return false;
        }
        return forEachScriptProperty(object,
                                     [&](int typeId, void* address) { return property(typeId, address, depth); });
    }

    bool property(int typeId, void* address, uint32_t depth)
    {
        // Given a value because shapeOf sets kind only for Shape::Value.
        NetValueKind kind = NVK_STRING;
        switch (shapeOf(typeId, host, kind)) {
        case Shape::Primitive: {
            uint64_t bits = 0;
            const uint32_t count = primitiveBits(typeId);
            // A bool takes one bit. The others copy their count/8 bytes into the low end of bits,
            // so an int16 of -2 goes as 0xFFFE in 16 bits, with no sign extension.
            if (count == 1)
                bits = *static_cast<const bool*>(address) ? 1 : 0;
            else
                std::memcpy(&bits, address, count / 8); // little-endian: the low bytes
            stream.writeBits(bits, count);
            return true;
        }
        case Shape::Value: return value(kind, address);
        case Shape::ScriptHandle: {
            asIScriptObject* target = loadHandle(address);
            // The presence bit goes first so the reader knows whether an object follows; a null
            // handle costs just that bit.
            stream.writeBool(target != nullptr);
            if (target == nullptr)
                return true;
            // Every path through shared handles is written, and read as an object of its own:
            // a graph of a few objects can stand for more paths than could ever be sent.
            if (++handles > ASMessage::MaxObjects) {
                Logger::warning(String("iNetMessage: messages of more than ",
                                       String(static_cast<uint32_t>(ASMessage::MaxObjects)),
                                       " objects through handles cannot be sent"));
                return false;
            }
            return object(target, depth + 1);
        }
        case Shape::ScriptMember: return object(static_cast<asIScriptObject*>(address), depth + 1);
        case Shape::Unsupported: break;
        }
        return unsupported(typeId);
    }

    bool value(NetValueKind kind, const void* address)
    {
        switch (kind) {
        case NVK_STRING: {
            const auto& text = *static_cast<const String*>(address);
            // strnlen stops at an embedded zero byte: a 4-byte text whose third byte is zero is
            // sent as 2 bytes.
            const size_t length = strnlen(text.c_str(), text.length());
            if (length > MaxStringBytes) {
                Logger::warning(String("iNetMessage: a String of ", String(static_cast<unsigned long>(length)),
                                       " bytes is longer than 65535 and cannot be sent"));
                return false;
            }
            stream.writeBits(length, 16);
            stream.writeAlignedBytes(reinterpret_cast<const uint8_t*>(text.c_str()), length);
            return true;
        }
        case NVK_VECTOR2: {
            const auto& v = *static_cast<const Vector2*>(address);
            writeFloats(stream, {v.y, v.x});
            return true;
        }
        case NVK_VECTOR3: {
            const auto& v = *static_cast<const Vector3*>(address);
            writeFloats(stream, {v.z, v.y, v.x});
            return true;
        }
        case NVK_VECTOR4:
        case NVK_QUATERNION: {
            const auto& v = *static_cast<const Vector4*>(address);
            // Quaternion is handled through its Vector4 base, so both kinds share the w, z, y, x
            // order.
            writeFloats(stream, {v.w, v.z, v.y, v.x});
            return true;
        }
        case NVK_TRANSFORM: transform(*static_cast<const Transform*>(address)); return true;
        }
        return false;
    }

    void transform(const Transform& t)
    {
        // Normalised so that x, y and z stay within [-1, 1]. Four sign bits go first in the order
        // w, x, y, z, then the magnitudes of x, y and z as 16-bit fixed point. w is not sent; the
        // reader rebuilds it. Example: 0.5 becomes 32767 and reads back as about 0.499992.
        const Quaternion q = t.get_quaternion().normalized();
        for (float component : {q.w, q.x, q.y, q.z})
            stream.writeBool(component < 0.0f);
        // min clamps rounding past 1, so the product stays within 0..65535 before the cast.
        for (float component : {q.x, q.y, q.z})
            stream.writeBits(static_cast<uint16_t>(std::min(std::fabs(component), 1.0f) * 65535.0f), 16);
        const Vector3& p = t.get_position();
        writeFloats(stream, {p.z, p.y, p.x});
        const Vector3& s = t.get_scale();
        // Without scale the transform costs 4 + 48 + 96 + 1 = 149 bits; with scale it costs 96
        // bits more.
        const bool scaled = !(std::fabs(s.x - 1.0f) < ScaleEpsilon && std::fabs(s.y - 1.0f) < ScaleEpsilon &&
                              std::fabs(s.z - 1.0f) < ScaleEpsilon);
        stream.writeBool(scaled);
        if (scaled)
            writeFloats(stream, {s.z, s.y, s.x});
    }
};

// Reading -----------------------------------------------------------------------------------

struct Reader
{
    BitStream& stream;
    NetScriptHost& host;
    asIScriptEngine* engine;
    uint32_t created = 0;

    [[noreturn]] void unsupported(int typeId) const
    {
        throw ASMessage::Exception(
            String("Registered iNetMessage contains properties that are currently not supported: ",
                   typeName(engine, typeId)));
    }

    bool object(asIScriptObject* object, uint32_t depth)
    {
        // Unlike the writer, this fails without a log; read() turns the false into an Exception.
        if (depth > ASMessage::MaxDepth)
            return false;
        return forEachScriptProperty(object,
                                     [&](int typeId, void* address) { return property(typeId, address, depth); });
    }

    bool property(int typeId, void* address, uint32_t depth)
    {
        NetValueKind kind = NVK_STRING;
        switch (shapeOf(typeId, host, kind)) {
        case Shape::Primitive: {
            uint64_t bits = 0;
            const uint32_t count = primitiveBits(typeId);
            if (!stream.readBits(bits, count))
                return false;
            if (count == 1)
                *static_cast<bool*>(address) = bits != 0;
            else
                std::memcpy(address, &bits, count / 8);
            return true;
        }
        case Shape::Value: return value(kind, address);
        case Shape::ScriptHandle: return handle(typeId, address, depth);
        case Shape::ScriptMember: return object(static_cast<asIScriptObject*>(address), depth + 1);
        case Shape::Unsupported: break;
        }
        unsupported(typeId);
    }

    bool handle(int typeId, void* slot, uint32_t depth)
    {
        bool present = false;
        if (!stream.readBool(present))
            return false;
        // No object was sent, so the slot keeps whatever the default constructor left in it.
        if (!present)
            return true;
        // Both limits are checked before the allocation, so a message cannot make the reader
        // create more than MaxObjects objects through handles. When the depth check fails, created
        // is not raised.
        if (depth + 1 > ASMessage::MaxDepth || ++created > ASMessage::MaxObjects)
            return false;
        // Default-constructs an object of the handle's declared type, and the reference it returns
        // passes to the slot.
        auto* made = static_cast<asIScriptObject*>(engine->CreateScriptObject(engine->GetTypeInfoById(typeId)));
        if (made == nullptr)
            return false;
        // The constructor may have filled the handle already: that object goes.
        asIScriptObject* old = loadHandle(slot);
        // The new object is stored before the old one is released, so the slot never points at a
        // released object.
        storeHandle(slot, made);
        if (old != nullptr)
            old->Release();
        return object(made, depth + 1);
    }

    bool value(NetValueKind kind, void* address)
    {
        switch (kind) {
        case NVK_STRING: {
            uint64_t length = 0;
            // Before anything is allocated, the length is checked against the whole bytes left
            // after aligning: length 300 with 200 bytes left fails.
            if (!stream.readBits(length, 16) || !stream.alignRead() || stream.bitsLeft() / 8 < length)
                return false;
            // Built in a local and assigned only after a full read, so a failed read leaves the
            // property as it was.
            String text;
            text.setLength(static_cast<uint32_t>(length));
            if (length > 0 && !stream.readAlignedBytes(reinterpret_cast<uint8_t*>(text.getData()), length))
                return false;
            *static_cast<String*>(address) = text;
            return true;
        }
        case NVK_VECTOR2: {
            auto& v = *static_cast<Vector2*>(address);
            return readFloat(stream, v.y) && readFloat(stream, v.x);
        }
        case NVK_VECTOR3: return readVector3(stream, *static_cast<Vector3*>(address));
        case NVK_VECTOR4:
        case NVK_QUATERNION: {
            auto& v = *static_cast<Vector4*>(address);
            return readFloat(stream, v.w) && readFloat(stream, v.z) && readFloat(stream, v.y) && readFloat(stream, v.x);
        }
        case NVK_TRANSFORM: return transform(*static_cast<Transform*>(address));
        }
        return false;
    }

    bool transform(Transform& t)
    {
        // Every field is read before t is touched, so a short stream leaves the transform
        // unchanged.
        bool negative[4] = {};
        for (bool& sign : negative)
            if (!stream.readBool(sign))
                return false;
        float xyz[3] = {};
        for (float& component : xyz) {
            uint64_t bits = 0;
            if (!stream.readBits(bits, 16))
                return false;
            component = static_cast<float>(bits) / 65535.0f;
        }
        Vector3 position;
        bool scaled = false;
        if (!readVector3(stream, position) || !stream.readBool(scaled))
            return false;
        Vector3 scale;
        if (scaled && !readVector3(stream, scale))
            return false;
        // max guards against a negative sum caused by the 16-bit rounding. Example: x = y = z = 0
        // gives w = 1, the identity rotation.
        const float w = std::sqrt(std::max(0.0f, 1.0f - xyz[0] * xyz[0] - xyz[1] * xyz[1] - xyz[2] * xyz[2]));
        // negative[0] is the sign of w, and 1 to 3 those of x, y and z, in the writer's order.
        const auto sign = [&](int i, float v) { return negative[i] ? -v : v; };
        t.set_quaternion(Quaternion(sign(1, xyz[0]), sign(2, xyz[1]), sign(3, xyz[2]), sign(0, w)));
        t.set_position(position);
        // Without the scale bit, t keeps its current scale.
        if (scaled)
            t.set_scale(scale);
        return true;
    }
};

} // namespace

// The copy shares the object and takes a reference of its own.
ASMessage::ASMessage(const ASMessage& other) : object_(other.object_), type_(other.type_)
{
    if (object_)
        object_->AddRef();
}

ASMessage& ASMessage::operator=(const ASMessage& other)
{
    // AddRef comes before Release: otherwise, on self-assignment, the object could lose its last
    // reference before it is kept.
    if (other.object_)
        other.object_->AddRef();
    if (object_)
        object_->Release();
    object_ = other.object_;
    type_ = other.type_;
    return *this;
}

ASMessage::~ASMessage()
{
    if (object_)
        object_->Release();
}

bool ASMessage::write(BitStream& stream, NetScriptHost& host) const
{
    stream.writeBits(idOfType(type_), 8);
    Writer writer{stream, host, object_ ? object_->GetEngine() : nullptr};
    return writer.object(object_, 0);
}

asIScriptObject* ASMessage::read(BitStream& stream, NetScriptHost& host, uint32_t* built) const
{
    if (built != nullptr)
        *built = 0;
    // object_ must be set, because it supplies the engine and the type to build.
    asIScriptEngine* engine = object_->GetEngine();
    asITypeInfo* type = object_->GetObjectType();
    auto* made = static_cast<asIScriptObject*>(engine->CreateScriptObject(type));
    if (made == nullptr)
        throw Exception(String("Failed to (DEFAULT) construct object of type: ", type->GetName(),
                               " Please make sure it has a default constructor."));
    Reader reader{stream, host, engine};
    try {
        const bool read = reader.object(made, 0);
        // The count is the top object plus those created for handles. A failing ++created can pass
        // MaxObjects by one, and min keeps the count at 1 + MaxObjects at most.
        if (built != nullptr)
            *built = 1 + std::min(reader.created, MaxObjects);
        if (!read)
            throw Exception(String("Failed to read object of type: ", type->GetName(),
                                   "make sure the correct type is registered for type ",
                                   String(static_cast<uint32_t>(type_))));
        // Whole bytes past the last property were not written by a matching sender.
        if (stream.bitsLeft() >= 8)
            throw Exception(String("Message of type: ", type->GetName(), " carries ",
                                   String(static_cast<unsigned long>(stream.bitsLeft() / 8)),
                                   " bytes more than its properties"));
    } catch (...) {
        // Any exception, thrown here or by the reader, still reports the count and releases the
        // half-filled object before it is rethrown.
        if (built != nullptr)
            *built = 1 + std::min(reader.created, MaxObjects);
        made->Release();
        throw;
    }
    return made;
}

} // namespace qalder::Network
