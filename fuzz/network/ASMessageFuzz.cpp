// Script message bodies from the wire read into script classes of every supported property
// kind: the first input byte picks the class, the rest follows the id byte.
#include "fuzz/support/FuzzSupport.h"
#include "network/ASMessage.h"
#include "network/transport/BitStream.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

#include <vector>

using namespace qalder;

namespace {

const char* const Classes = R"(
class Pair { String second; qShort first; }
class Every : iNetMessage {
    // Members held by pointer first: the script library packs properties to 4 bytes, and the
    // leak checker only follows pointers at 8-byte offsets.
    String s; Pair member; Pair@ handle; Vector2 v2; Vector3 v3; Vector4 v4; Quaternion q; Transform t;
    bool b; qByte i8; qUByte u8; qShort i16; qUShort u16; qInt i32; qUInt u32; qFloat f;
    qInt64 i64; qUInt64 u64; qDouble d;
    qUByte getType() { return 1; }
}
class Node : iNetMessage { Node@ next; String s; qUByte getType() { return 2; } }
class Tree : iNetMessage { Tree@ a; Tree@ b; bool leaf; qUByte getType() { return 3; } }
class Strings : iNetMessage { String a; String b; bool gap; qUByte getType() { return 4; } }
)";

const char* const ClassNames[] = {"Every", "Node", "Tree", "Strings"};

struct Setup
{
    Setup()
    {
        host = SharedPtr<ASEngine>(new ASEngine(&registerScriptApi));
        asIScriptModule* module = host->getScriptEngine()->GetModule("fuzz", asGM_ALWAYS_CREATE);
        module->AddScriptSection("classes", Classes);
        module->Build();
        link = createNetScriptHost(*host);
        for (const char* name : ClassNames) {
            asITypeInfo* type = module->GetTypeInfoByName(name);
            auto* object = static_cast<asIScriptObject*>(host->getScriptEngine()->CreateScriptObject(type));
            prototypes.emplace_back(object, static_cast<uint8_t>(prototypes.size() + 1));
        }
        host->getScriptEngine()->GarbageCollect(asGC_FULL_CYCLE);
    }

    SharedPtr<ASEngine> host;
    SharedPtr<NetScriptHost> link;
    std::vector<Network::ASMessage> prototypes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept for the whole run, never destroyed: the script engine outlives every host anyway.
    static Setup& setup = *new Setup;
    if (size == 0)
        return 0;
    const Network::ASMessage& prototype = setup.prototypes[data[0] % setup.prototypes.size()];
    BitStream in(data + 1, size - 1);
    try {
        asIScriptObject* read = prototype.read(in, *setup.link);
        // What was read must travel again.
        Network::ASMessage again(read, prototype.getType());
        BitStream out;
        again.write(out, *setup.link);
    } catch (const Network::ASMessage::Exception&) {
    }
    // Classes with handles are collected types: their objects go with the collector.
    setup.host->getScriptEngine()->GarbageCollect(asGC_FULL_CYCLE);
    return 0;
}
