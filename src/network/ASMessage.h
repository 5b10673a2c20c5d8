#pragma once

#include "core/String.h"
#include "network/NetScriptHost.h"

#include <cstdint>
#include <exception>
#include <string>

namespace qalder {

class BitStream;

namespace Network {

/// A script message: a script object implementing "iNetMessage" (one reference owned) and its
/// type, 0 to 64. On the wire its id byte is followed by its properties in declaration order,
/// each by its script type; both sides must register the same class under the same type.
/// Script thread only: reading runs script constructors.
class ASMessage
{
public:
    /// Highest message type; the id byte is type + 191 modulo 256.
    static constexpr uint8_t MaxType = 64;
    /// Deepest nesting of members and handles, either way: a cycle of handles is not sent
    /// for ever, and a crafted message cannot recurse without end.
    static constexpr uint32_t MaxDepth = 32;
    /// Most objects one message may create through handles when read.
    static constexpr uint32_t MaxObjects = 4096;

    /// A message that cannot be registered or read; carries the text to log.
    class Exception : public std::exception
    {
    public:
        explicit Exception(const String& text) : text_(text.c_str(), text.length()) {}
        const char* what() const noexcept override { return text_.c_str(); }

    private:
        // Not a String: an exception's destructor must not throw.
        std::string text_;
    };

    ASMessage() = default;
    /// Takes over one reference to the object.
    ASMessage(asIScriptObject* object, uint8_t type) : object_(object), type_(type) {}
    ASMessage(const ASMessage& other);
    ASMessage& operator=(const ASMessage& other);
    ~ASMessage();

    asIScriptObject* getObject() const { return object_; }
    uint8_t getType() const { return type_; }

    static uint8_t idOfType(uint8_t type) { return static_cast<uint8_t>(type + 191); }
    static uint8_t typeOfId(uint8_t id) { return static_cast<uint8_t>(id + 65); }

    /// Writes the id byte and the properties. False, after a warning, for a property that
    /// cannot be sent (an unsupported type, a String over 65,535 bytes, nesting too deep,
    /// more objects through handles than a reader makes).
    bool write(BitStream& stream, NetScriptHost& host) const;
    /// A new object of this message's class, with one reference, filled from the stream,
    /// which stands after the id byte. Throws Exception when it cannot be made or read.
    /// `built`, when given, is set to the number of script objects made, the message's own
    /// included, whether the read succeeds or throws.
    asIScriptObject* read(BitStream& stream, NetScriptHost& host, uint32_t* built = nullptr) const;

private:
    asIScriptObject* object_ = nullptr;
    uint8_t type_ = 0;
};

} // namespace Network
} // namespace qalder
