/*
 * Connects script-side networking to the engine. ScriptHostLink is a network peer's only route
 * back into the script host: it holds the host's shared Lifetime record and checks on every call
 * whether the host is still there. createNetScriptHost makes one link per peer, and
 * NetworkPeerFactory calls it with the host of the script that is currently running.
 * declareNetworkTypes must run before registerNetworkMembers, because the member signatures name
 * the types, enums and callback funcdefs it declares. The static wrappers check script handles for
 * null, then forward to ASNetworkPeer, which they take as their last parameter.
 */
#include "core/Argument.h"
#include "network/ASNetworkPeer.h"
#include "network/NetScriptHost.h"
#include "network/PeerID.h"
#include "script/ASDelegate.h"
#include "script/ASEngine.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

namespace qalder {

using Network::PeerID;
using ScriptRegistrar::enumValue;

namespace {

/// The network layer's view of the script host that made a peer. Holds the host's shared
/// lifetime record, never the host, so a peer that outlives the host only stops delivering.
class ScriptHostLink final : public NetScriptHost
{
public:
    // Copies the shared pointer, so the record stays alive as long as this link does, even after
    // the host itself is destroyed.
    explicit ScriptHostLink(const SharedPtr<ASEngine::Lifetime>& lifetime) : lifetime_(lifetime) {}

    // Forwards the task to the lifetime record and returns whatever it reports, so the peer learns
    // whether the task was accepted.
    bool post(const std::function<void()>& task) override { return lifetime_->post(task); }

    // Returns an empty pointer for a null function, and also when no delegate could be made or the
    // delegate reports itself invalid. Callers therefore test the result, not the function.
    SharedPtr<Delegate> makeDelegate(asIScriptFunction* function) override
    {
        if (function == nullptr)
            return {};
        SharedPtr<ASDelegate> delegate = ASDelegate::create(function);
        if (!delegate || !delegate->isValid())
            return {};
        return SharedPtr<Delegate>(delegate);
    }

    // Runs a script method whose return value is one byte. Returns false without touching result
    // when the host is gone or execution fails.
    bool callByteMethod(asIScriptObject* object, asIScriptFunction* method, uint8_t& result) override
    {
        ASEngine* host = lifetime_->host;
        // The return slot is built as a uint8_t zero, and result is read from its uByteVal only
        // after a successful run.
        Argument value(static_cast<uint8_t>(0));
        if (host == nullptr || !host->executeScriptFunction(method, object, nullptr, 0, &value))
            return false;
        result = value.uByteVal;
        return true;
    }

    // Maps a script type id to a network value kind through the host's type-kind map. False means
    // the host is gone or the id has no entry, and kind is then left unchanged.
    bool getValueKind(int typeId, NetValueKind& kind) const override
    {
        ASEngine* host = lifetime_->host;
        if (host == nullptr)
            return false;
        auto& kinds = host->getTypeKindMap();
        const uint32_t index = kinds.find(static_cast<uint32_t>(typeId));
        // find uses count() as its not-found marker: with three entries, an unknown id yields 3
        // and the method returns false.
        if (index == kinds.count())
            return false;
        // The stored value is cast straight to NetValueKind, so the map's values must be valid
        // enumerators.
        kind = static_cast<NetValueKind>(kinds.valueAt(index));
        return true;
    }

    // Uses the host's update count as the frame number, or 0 once the host has gone.
    uint64_t getFrame() const override
    {
        ASEngine* host = lifetime_->host;
        return host ? host->getUpdateCount() : 0;
    }

private:
    // The link's only state. Every method reads host through it on each call instead of keeping an
    // ASEngine pointer.
    SharedPtr<ASEngine::Lifetime> lifetime_;
};

} // namespace

// Each call makes a new link, and links made from the same host share its one Lifetime record.
SharedPtr<NetScriptHost> createNetScriptHost(ASEngine& host)
{
    return SharedPtr<NetScriptHost>(new ScriptHostLink(host.getLifetime()));
}

// Declares names only. The order matters: each funcdef names types declared before it, and
// ConStateCallback uses the qConnectionState enum declared just above it.
void declareNetworkTypes(asIScriptEngine* engine)
{
    ScriptRegistrar::interfaceType(engine, "iNetMessage");
    ScriptApi::declareRefType(engine, "NetworkPeer");
    ScriptApi::declareRefType(engine, "PeerID");
    ScriptRegistrar::funcdef(engine, "void NetMessageCallback(iNetMessage@ message, PeerID@ peerid)");

    // The script enum values are the engine's NET_ constants, so a script value reaches the peer
    // unchanged through the send wrapper.
    ScriptRegistrar::enumType(engine, "qNetReliability");
    enumValue(engine, "qNetReliability", "NR_UNRELIABLE", NET_UNRELIABLE);
    enumValue(engine, "qNetReliability", "NR_UNRELIABLE_SEQUENCED", NET_UNRELIABLE_SEQUENCED);
    enumValue(engine, "qNetReliability", "NR_UNRELIABLE_ACK", NET_UNRELIABLE_WITH_ACK_RECEIPT);
    enumValue(engine, "qNetReliability", "NR_RELIABLE", NET_RELIABLE);
    enumValue(engine, "qNetReliability", "NR_RELIABLE_ORDERED", NET_RELIABLE_ORDERED);
    enumValue(engine, "qNetReliability", "NR_RELIABLE_SEQUENCED", NET_RELIABLE_SEQUENCED);
    enumValue(engine, "qNetReliability", "NR_RELIABLE_ACK", NET_RELIABLE_WITH_ACK_RECEIPT);
    enumValue(engine, "qNetReliability", "NR_RELIABLE_ORDERED_ACK", NET_RELIABLE_ORDERED_WITH_ACK_RECEIPT);

    ScriptRegistrar::enumType(engine, "qNetPriority");
    enumValue(engine, "qNetPriority", "NP_IMMEDIATE", NET_IMMEDIATE_PRIORITY);
    enumValue(engine, "qNetPriority", "NP_HIGH", NET_HIGH_PRIORITY);
    enumValue(engine, "qNetPriority", "NP_MEDIUM", NET_MEDIUM_PRIORITY);
    enumValue(engine, "qNetPriority", "NP_LOW", NET_LOW_PRIORITY);

    ScriptRegistrar::enumType(engine, "qConnectionState");
    enumValue(engine, "qConnectionState", "CS_UNKNOWN", CS_UNKNOWN);
    enumValue(engine, "qConnectionState", "CS_CONNECTING", CS_CONNECTING);
    enumValue(engine, "qConnectionState", "CS_CONNECTED", CS_CONNECTED);
    enumValue(engine, "qConnectionState", "CS_ALREADYCONNECTED", CS_ALREADYCONNECTED);
    enumValue(engine, "qConnectionState", "CS_NEWCONNECTION", CS_NEWCONNECTION);
    enumValue(engine, "qConnectionState", "CS_CONNECTIONREFUSED", CS_CONNECTIONREFUSED);
    enumValue(engine, "qConnectionState", "CS_CONNECTIONLOST", CS_CONNECTIONLOST);
    enumValue(engine, "qConnectionState", "CS_FAILED", CS_FAILED);
    enumValue(engine, "qConnectionState", "CS_CLIENTLOST", CS_CLIENTLOST);
    enumValue(engine, "qConnectionState", "CS_ACKRECEIPT", CS_ACKRECEIPT);
    enumValue(engine, "qConnectionState", "CS_LOSSRECEIPT", CS_LOSSRECEIPT);
    enumValue(engine, "qConnectionState", "CS_INVALIDPASSWORD", CS_INVALIDPASSWORD);
    ScriptRegistrar::funcdef(engine, "void ConStateCallback(qConnectionState, PeerID@ peerid, qInt receipt)");
}

// The peer reaches its scripts through the host of the script that creates it.
static ASNetworkPeer* NetworkPeerFactory()
{
    // asGetActiveContext returns null when no script context is running on this thread, and then
    // no host can be found.
    asIScriptContext* context = asGetActiveContext();
    ASEngine* host = context ? ASEngine::fromScriptEngine(context->GetEngine()) : nullptr;
    // Without a host the script gets an exception, and the factory returns null rather than a peer
    // with no route back.
    if (host == nullptr) {
        ScriptApi::setScriptException("NetworkPeer: no script host");
        return nullptr;
    }
    return ScriptApi::handOut(SharedPtr<ASNetworkPeer>(new ASNetworkPeer(createNetScriptHost(*host))));
}

// The callback handle arrives with a reference the callee owns. When the message is null that
// reference is released here, because it never reaches the peer.
static bool NetworkPeerRegisterMessageClass(asIScriptObject* message, asIScriptFunction* callback, ASNetworkPeer* peer)
{
    if (!ScriptApi::requireHandle(message, "NetworkPeer::registerMessageClass: the message is null")) {
        if (callback)
            callback->Release();
        return false;
    }
    return peer->registerMessageClass(message, callback);
}

// Returns -1 for a null message and otherwise the peer's own result. reliability and priority
// arrive as the raw qNetReliability and qNetPriority values.
static int32_t NetworkPeerSend(asIScriptObject* message, PeerID* target, uint32_t reliability, uint32_t priority,
                               uint8_t channel, bool broadcast, ASNetworkPeer* peer)
{
    if (!ScriptApi::requireHandle(message, "NetworkPeer::send: the message is null"))
        return -1;
    return peer->send(message, target, reliability, priority, channel, broadcast);
}

// A null PeerID raises a script exception and no connection is closed.
static void NetworkPeerCloseConnection(PeerID* target, bool sendNotification, uint8_t channel, ASNetworkPeer* peer)
{
    if (ScriptApi::requireHandle(target, "NetworkPeer::closeConnection: the PeerID is null"))
        peer->closeConnection(target, sendNotification, channel);
}

// Must run after declareNetworkTypes. Every wrapper bound here takes the peer as its last
// argument, after the script's own arguments.
void registerNetworkMembers(asIScriptEngine* engine)
{
    ScriptRegistrar::interfaceMethod(engine, "iNetMessage", "qUByte getType()");

    const char* type = "NetworkPeer";
    // The factory lets script code write NetworkPeer() to get a fresh peer bound to its own host.
    ScriptApi::TypeBinder(engine, type).behaviour(asBEHAVE_FACTORY, "NetworkPeer @f()", NetworkPeerFactory);
    ScriptApi::registerRefCounting(engine, type);
    // The last String parameter of host and connect defaults to an empty string, so scripts may
    // leave it out.
    ScriptApi::TypeBinder(engine, type)
        .method("bool host(const qUInt, const qUInt , ConStateCallback@, const String &in = \"\")",
                &ASNetworkPeer::host);
    ScriptApi::TypeBinder(engine, type)
        .method("bool connect(const String &in, qUInt, ConStateCallback@ , const String &in =\"\")",
                &ASNetworkPeer::connect);
    ScriptApi::TypeBinder(engine, type)
        .method("bool registerMessageClass(iNetMessage@, NetMessageCallback@ )", NetworkPeerRegisterMessageClass);
    // send defaults to medium priority, channel 0 and no broadcast. PeerID@+ lets the script
    // engine manage the target's reference around the call.
    ScriptApi::TypeBinder(engine, type)
        .method("qInt send(iNetMessage@, PeerID@+, const qNetReliability, const qNetPriority = NP_MEDIUM, qUByte = 0, "
                "bool = false)",
                NetworkPeerSend);
    // Unless the script says otherwise, closeConnection sends a notification on channel 0.
    ScriptApi::TypeBinder(engine, type)
        .method("void closeConnection(PeerID@+ peerid, bool sendNotification = true, qUByte channel = 0)",
                NetworkPeerCloseConnection);
    ScriptApi::TypeBinder(engine, type).method("void shutDown()", &ASNetworkPeer::shutDown);
    ScriptApi::TypeBinder(engine, type).method("void printStats()", &ASNetworkPeer::printStats);

    // PeerID gets reference counting and a userRef slot to which a script object can be attached.
    ScriptApi::registerRefCounting(engine, "PeerID");
    ScriptApi::TypeBinder(engine, "PeerID").method("void set_userRef(iRefObj@)", &PeerID::set_userRef);
    ScriptApi::TypeBinder(engine, "PeerID").method("iRefObj@ get_userRef()", &PeerID::get_userRef);
}

} // namespace qalder
