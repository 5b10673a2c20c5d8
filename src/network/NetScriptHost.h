#pragma once

#include "core/Delegate.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>

namespace AngelScript {
class asIScriptFunction;
class asIScriptObject;
} // namespace AngelScript
using AngelScript::asIScriptFunction;
using AngelScript::asIScriptObject;

namespace qalder {

/// Kinds of engine value types that messages carry, as the script host numbers them.
enum NetValueKind : uint32_t
{
    NVK_STRING = 0,
    NVK_VECTOR2 = 1,
    NVK_VECTOR3 = 2,
    NVK_VECTOR4 = 3,
    NVK_QUATERNION = 4,
    NVK_TRANSFORM = 5,
};

/// What the network layer needs of the script host that made a peer. The host lies above this
/// folder, so the script API hands an implementation in when it creates a peer.
class NetScriptHost : public qRefBase
{
public:
    /// Any thread: queues the task for the script thread. False once the host has begun to go;
    /// the task is then never run.
    virtual bool post(const std::function<void()>& task) = 0;
    /// Script thread: a delegate for the function handle, taking over its reference; an
    /// invalid or null handle gives an empty pointer.
    virtual SharedPtr<Delegate> makeDelegate(asIScriptFunction* function) = 0;
    /// Script thread: calls a method returning a byte on the object; false when the call fails.
    virtual bool callByteMethod(asIScriptObject* object, asIScriptFunction* method, uint8_t& result) = 0;
    /// Script thread: the value kind of an engine value type's script type id; false for others.
    virtual bool getValueKind(int typeId, NetValueKind& kind) const = 0;
    /// Script thread: the number of the host's per-frame update that runs now (the one in
    /// which posted tasks run); work on received messages is budgeted per frame.
    virtual uint64_t getFrame() const = 0;
};

} // namespace qalder
