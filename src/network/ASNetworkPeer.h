#pragma once

#include "core/Delegate.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "core/Thread.h"
#include "network/ASMessage.h"
#include "network/NetScriptHost.h"
#include "network/PeerID.h"
#include "network/WaitingPackets.h"
#include "network/transport/NetPeer.h"
#include "network/transport/WarningLimiter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace AngelScript {
class asIScriptEngine;
} // namespace AngelScript
using AngelScript::asIScriptEngine;

namespace qalder {

/// Connection states handed to the script's "ConStateCallback".
enum qConnectionState : uint32_t
{
    CS_UNKNOWN = 0,
    CS_CONNECTING = 1,
    CS_CONNECTED = 2,
    CS_ALREADYCONNECTED = 3,
    CS_NEWCONNECTION = 4,
    CS_CONNECTIONREFUSED = 5,
    CS_CONNECTIONLOST = 6,
    CS_FAILED = 7,
    CS_CLIENTLOST = 8,
    CS_ACKRECEIPT = 9,
    CS_LOSSRECEIPT = 10,
    CS_INVALIDPASSWORD = 11,
};

/// The engine side of "NetworkPeer": hosts or connects, sends registered script messages and
/// hands received ones and connection states to the script's callbacks.
///
/// A receive thread of its own pumps the peer layer into waiting lists of packets, one per
/// remote system, and posts a task to the script host's queue that handles them; everything
/// else (PeerIDs, decoding, the callbacks) happens on the script thread, so the script engine
/// and the maps are never shared with the receive thread. What one sender can cause is
/// bounded: each frame handles packets, the systems taking turns by what their messages cost,
/// until FrameObjectBudget script objects have been built (the rest wait for later frames); a
/// connection whose waiting messages take more than MaxWaitingMemory, each counted with
/// WaitingOverhead beside its bytes, is closed as the script would close it, what it sent
/// dropped and its loss reported at once; but not for their number: thousands of small
/// ones at once (a level sync at join, a stream that goes on while the game loads) are a
/// legitimate burst. What a connection sent before it ended still waits to be handled, but all
/// that waits takes at most MaxWaitingMemory for each client place, and the backlogs of ended
/// connections together at most MaxDepartedMemory: past either, those backlogs go, the oldest
/// first. What a connection sent before the script closed it
/// is not handed on. The receive thread takes what comes in batches bounded in number and time,
/// so that frames get to handle it however fast it comes; and the garbage of the objects built
/// is collected as it grows.
class ASNetworkPeer : public qRefBase
{
public:
    /// Script objects built from received messages per frame of the script host; a message
    /// is never split, so the last one of a frame may go past it.
    static constexpr uint32_t FrameObjectBudget = 2 * Network::ASMessage::MaxObjects;
    /// What a waiting message costs beyond its bytes: its place on the list and its allocation.
    static constexpr size_t WaitingOverhead = NetPeer::WaitingOverhead;
    /// Memory that one connection's waiting messages may take, their overhead included: as
    /// much as the peer layer keeps of what overtakes a host's acceptance.
    static constexpr size_t MaxWaitingMemory = NetPeer::MaxWaitingMemory;
    /// Memory that the backlogs of ended connections may take together, whatever the places:
    /// systems that leave and come back under new identities cannot grow the host past it.
    static constexpr size_t MaxDepartedMemory = 4 * MaxWaitingMemory;

    /// Script thread. The host link decides where received packets are handled.
    explicit ASNetworkPeer(const SharedPtr<NetScriptHost>& host);
    /// Stops and waits for the receive thread.
    ~ASNetworkPeer() override;
    ASNetworkPeer(const ASNetworkPeer&) = delete;
    ASNetworkPeer& operator=(const ASNetworkPeer&) = delete;

    /// Listens on the port (0 to 65535). Takes over the callback's reference. False, with a
    /// log line, when already active or the port cannot be opened.
    bool host(uint32_t port, uint32_t maxConnections, asIScriptFunction* callback, const String& password);
    /// Connects to address:port; the outcome arrives through the callback. Takes over the
    /// callback's reference. False, with a log line, for a bad address or port, or when active.
    bool connect(const String& address, uint32_t port, asIScriptFunction* callback, const String& password);
    /// Takes over the references of both handles (the message must not be null). Registering
    /// a type again replaces the class and callback. False, with a log line, when refused.
    bool registerMessageClass(asIScriptObject* message, asIScriptFunction* callback);
    /// Takes over the message's reference (not null). A null peer sends to nobody unless
    /// broadcasting. The send receipt, 0 when nothing was queued, -1 when refused (logged).
    int32_t send(asIScriptObject* message, Network::PeerID* peer, uint32_t reliability, uint32_t priority,
                 uint8_t channel, bool broadcast);
    /// The messages the connection sent that wait to be handled are dropped: none of them
    /// reaches the script after this.
    void closeConnection(Network::PeerID* peer, bool sendNotification, uint8_t channel);
    /// Ends the receive thread, which closes the connections on its way out (waiting up to
    /// half a second for goodbyes), and lets go of the connection callback.
    void shutDown();
    /// Statistics of every connected system to standard output.
    void printStats();

    /// The local port while active, else 0.
    uint16_t getPort() const { return peer_.getPort(); }

    /// Handles one packet on the script thread: a connection state or a script message. The
    /// number of script objects built for it.
    uint32_t deliver(const NetPacket& packet);

private:
    struct MessageClass
    {
        Network::ASMessage message;
        SharedPtr<Delegate> callback;
    };

    Network::ASMessage registerMessageType(asIScriptObject* message);
    /// Starts the receive thread for a peer with that many client places.
    bool startThread(const char* name, uint32_t places);
    void receiveLoop();
    /// Receive thread: admits what the peer layer hands out, up to a batch's bounds; true when
    /// it had nothing more. `received` counts what it took in.
    bool receiveBatch(size_t& received);
    /// Receive thread: puts the packet on its system's waiting list, or closes its connection
    /// when that has too much waiting.
    void admit(NetPacket& packet);
    /// Receive thread: posts handleWaiting unless it is posted already.
    void postHandling(const WeakPtr<ASNetworkPeer>& self);
    /// Script thread: handles waiting packets up to this frame's budget.
    void handleWaiting();
    bool takeWaiting(NetPacket& packet);
    /// Script thread: charges the system for what its packet taken last cost.
    void chargeWaiting(uint64_t guid, uint32_t objects);
    /// Script thread: destroys the garbage that the objects built from messages have left.
    void collectGarbage();
    SharedPtr<Network::PeerID> peerFor(const NetPacket& packet);
    void handleConnectionState(const NetPacket& packet, Network::PeerID* peer);
    uint32_t receive(const NetPacket& packet, Network::PeerID* peer);
    void stopThread();
    /// Lets go of the records of a system whose connection is gone, unless they are of another
    /// connection of it.
    void forget(uint64_t guid, uint32_t connection);

    std::atomic<bool> running_{false};
    NetPeer peer_;
    SharedPtr<Delegate> connectionCallback_;
    std::map<uint8_t, MessageClass> messageClasses_;
    SharedPtr<Thread> thread_;
    SharedPtr<NetScriptHost> host_;
    /// The waiting lists, shared by both threads.
    std::mutex waitingMutex_;
    Network::WaitingPackets waiting_{WaitingOverhead};
    /// What everything waiting may take: MaxWaitingMemory for each client place.
    size_t totalWaitingMemory_ = MaxWaitingMemory;
    /// Connections closed, by GUID and connection number, with when they were closed, until the
    /// peer layer has handed out the packets they sent before: those are not handed on.
    std::map<std::pair<uint64_t, uint32_t>, std::chrono::steady_clock::time_point> closed_;
    /// Receive thread: keeps the lines about departed backlogs let go of to a bounded rate.
    WarningLimiter shedLines_{NetPeer::RemoteLineBurst, NetPeer::RemoteLineIntervalMs, "departed connections"};
    bool handlingPosted_ = false;
    /// Script thread: counts the shutdowns, so that a handling that a callback's shutDown
    /// interrupts stops there.
    uint64_t session_ = 0;
    /// Script thread: the frame whose budget is being spent, and how much of it is.
    uint64_t budgetFrame_ = 0;
    uint32_t budgetSpent_ = 0;
    /// Script thread: the engine of the message classes, which outlives every host.
    asIScriptEngine* scriptEngine_ = nullptr;
    /// The collector's object count after the last collection here.
    uint32_t collectedSize_ = 0;
    /// Per connected remote system.
    std::map<uint64_t, SharedPtr<Network::ASPeerID>> remoteSystems_;
    /// Per connected remote system, for the lines its messages cause; and for the lines about
    /// all of them together.
    std::map<uint64_t, WarningLimiter> warnings_;
    SharedPtr<Network::RemoteLines> remoteLines_;
};

} // namespace qalder
