#include "network/ASNetworkPeer.h"

#include "app/AutomaticCollectionOff.h"
#include "core/Error.h"
#include "core/Log.h"
#include "network/ReceiveBatch.h"
#include "network/transport/BitStream.h"

#include <angelscript.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace qalder {

using Network::ASMessage;

namespace {

constexpr uint32_t ConnectAttempts = 12;
constexpr uint32_t ConnectIntervalMs = 500;
constexpr uint32_t ShutDownBlockMs = 500;
constexpr auto PollInterval = std::chrono::milliseconds(10);
// How soon the receive thread looks again after a batch that took something in.
constexpr auto FlowPollInterval = std::chrono::milliseconds(1);
// A closed connection's packets reach the peer layer at most until its goodbye's deadline (five
// seconds): long past that, the record of its close can go even while the flow never stops.
constexpr auto ClosedMemory = std::chrono::seconds(60);

String addressText(const NetAddress& address)
{
    // The host is in network byte order: its first byte in memory is the first number.
    uint8_t bytes[4] = {};
    std::memcpy(bytes, &address.host, sizeof(bytes));
    String text(static_cast<uint32_t>(bytes[0]));
    for (int i = 1; i < 4; ++i)
        text += String(".", String(static_cast<uint32_t>(bytes[i])));
    return String(text, ":", String(static_cast<uint32_t>(address.port)));
}

qConnectionState stateOf(uint8_t id)
{
    switch (id) {
    case NET_CONNECTION_REQUEST_ACCEPTED: return CS_CONNECTED;
    case NET_CONNECTION_ATTEMPT_FAILED: return CS_FAILED;
    case NET_ALREADY_CONNECTED:
    case NET_DISCONNECTION_NOTIFICATION:
    case NET_CONNECTION_LOST: return CS_CLIENTLOST;
    case NET_NEW_INCOMING_CONNECTION: return CS_NEWCONNECTION;
    case NET_NO_FREE_INCOMING_CONNECTIONS: return CS_CONNECTIONREFUSED;
    case NET_INVALID_PASSWORD: return CS_INVALIDPASSWORD;
    default: return CS_UNKNOWN;
    }
}

bool opensConnection(uint8_t id)
{
    return id == NET_NEW_INCOMING_CONNECTION || id == NET_CONNECTION_REQUEST_ACCEPTED;
}

} // namespace

ASNetworkPeer::ASNetworkPeer(const SharedPtr<NetScriptHost>& host) : host_(host), remoteLines_(new Network::RemoteLines)
{
}

ASNetworkPeer::~ASNetworkPeer()
{
    stopThread();
}

bool ASNetworkPeer::host(uint32_t port, uint32_t maxConnections, asIScriptFunction* callback, const String& password)
{
    SharedPtr<Delegate> delegate = host_->makeDelegate(callback);
    if (peer_.isActive()) {
        Logger::info("NetworkPeer: Peer is already active. Call \"shutDown\" first before calling Host");
        return false;
    }
    if (port > 65535) {
        Logger::error(String("NetworkPeer::host: Port ", String(port), " is out of range (0-65535)"));
        return false;
    }
    String error;
    if (!peer_.startHost(static_cast<uint16_t>(port), maxConnections, password, error)) {
        Logger::error(String("NetworkPeer::host: Cannot host on port ", String(port), ": ", error));
        return false;
    }
    connectionCallback_ = delegate;
    return startThread("NetworkThread", maxConnections);
}

bool ASNetworkPeer::connect(const String& address, uint32_t port, asIScriptFunction* callback, const String& password)
{
    SharedPtr<Delegate> delegate = host_->makeDelegate(callback);
    if (peer_.isActive()) {
        Logger::info("NetworkPeer: Peer is already active. Call \"shutDown\" first before calling Connect");
        return false;
    }
    if (port > 65535) {
        Logger::error(String("NetworkPeer::connect: Port ", String(port), " is out of range (0-65535)"));
        return false;
    }
    String error;
    if (!peer_.connect(address, static_cast<uint16_t>(port), password, ConnectAttempts, ConnectIntervalMs, error)) {
        Logger::error(String("NetworkPeer::connect: Cannot connect to ", address, ": ", error));
        return false;
    }
    connectionCallback_ = delegate;
    return startThread("ClientNetworkThread", 1);
}

bool ASNetworkPeer::startThread(const char* name, uint32_t places)
{
    stopThread();
    // A departed connection's backlog takes a place's share while no client needs it.
    totalWaitingMemory_ = std::max(places, 1u) * MaxWaitingMemory;
    {
        std::lock_guard lock(waitingMutex_);
        waiting_.setTotalLimit(totalWaitingMemory_);
        waiting_.setDepartedLimit(MaxDepartedMemory);
    }
    // Set before the thread starts, so that a shutDown that comes first still ends it.
    running_.store(true);
    thread_ = SharedPtr<Thread>(new Thread);
    if (thread_ && thread_->start(
                       [this] {
                           receiveLoop();
                           return 0;
                       },
                       name))
        return true;
    running_.store(false);
    thread_.reset();
    peer_.shutDown(0);
    Logger::error(String("NetworkPeer: Cannot start the thread ", name));
    return false;
}

void ASNetworkPeer::receiveLoop()
{
    // Tasks refer to the peer weakly: the peer waits for this thread in its destructor, so a
    // task must never be what keeps it alive.
    WeakPtr<ASNetworkPeer> self(this);
    while (running_.load()) {
        bool drained = true;
        size_t received = 0;
        try {
            drained = receiveBatch(received);
            {
                std::lock_guard lock(waitingMutex_);
                if (drained) {
                    // The peer layer has handed out all it had: a closed connection sends no more.
                    closed_.clear();
                } else if (!closed_.empty()) {
                    const auto before = std::chrono::steady_clock::now() - ClosedMemory;
                    std::erase_if(closed_, [&](const auto& entry) { return entry.second < before; });
                }
            }
            postHandling(self);
        } catch (const std::exception& e) {
            Logger::error(String("NetworkPeer: Error in the receive loop: ", e.what()));
        }
        // Under a steady flow the next batch follows at once. Otherwise the loop waits, but
        // not long while messages come: ENet acknowledges and reads the socket only when it
        // is serviced, and a socket that is not read soon enough drops datagrams.
        if (drained)
            std::this_thread::sleep_for(received > 0 ? FlowPollInterval : PollInterval);
    }
    peer_.shutDown(ShutDownBlockMs);
}

bool ASNetworkPeer::receiveBatch(size_t& received)
{
    return Network::ReceiveBatch::run<NetPacket>(
        [this](NetPacket& packet) { return running_.load() && peer_.receive(packet); },
        [this](NetPacket& packet) { admit(packet); }, [] { return std::chrono::steady_clock::now(); }, received);
}

void ASNetworkPeer::admit(NetPacket& packet)
{
    if (packet.data.empty())
        return;
    std::vector<Network::WaitingPackets::Shed> shed;
    bool overBound = false;
    {
        std::lock_guard lock(waitingMutex_);
        // Its loss is on the list already, or the script closed it.
        if (closed_.contains({packet.guid, packet.connection}))
            return;
        overBound = waiting_.memoryOf(packet) > MaxWaitingMemory - waiting_.memory(packet.guid);
        if (overBound) {
            // As when the game closes it, what it sent goes; and the script hears at once that it
            // is gone, before a newcomer that takes its place.
            closed_.emplace(std::pair{packet.guid, packet.connection}, std::chrono::steady_clock::now());
            NetPacket lost;
            lost.guid = packet.guid;
            lost.connection = packet.connection;
            lost.address = packet.address;
            lost.data.push_back(NET_CONNECTION_LOST);
            waiting_.cutOff(std::move(lost));
        } else {
            waiting_.push(std::move(packet));
            while (std::optional<Network::WaitingPackets::Shed> backlog = waiting_.shedDeparted())
                shed.push_back(*backlog);
        }
    }
    for (const Network::WaitingPackets::Shed& backlog : shed)
        shedLines_.warn(
            String("NetworkPeer: Dropped ", String(static_cast<unsigned long>(backlog.messages)),
                   String(" messages that ", addressText(backlog.address), " sent before it left: "),
                   String("more than ", String(static_cast<unsigned long>(backlog.limit >> 20)),
                          backlog.pastDepartedLimit ? " MB of messages of connections that ended" : " MB of messages",
                          " were waiting to be handled")));
    if (!overBound)
        return;
    peer_.closeConnection(packet.guid, true, packet.connection);
    Logger::warning(
        String("NetworkPeer: Closed the connection to ", addressText(packet.address),
               String(": more than ", String(static_cast<uint32_t>(MaxWaitingMemory >> 20)), " MB of messages"),
               " were waiting to be handled"));
}

void ASNetworkPeer::postHandling(const WeakPtr<ASNetworkPeer>& self)
{
    std::unique_lock lock(waitingMutex_);
    if (handlingPosted_ || waiting_.empty())
        return;
    // Set before the post: the task may run, and clear it, before post returns.
    handlingPosted_ = true;
    lock.unlock();
    bool posted = false;
    try {
        posted = host_->post([self] {
            if (SharedPtr<ASNetworkPeer> peer = self.lock())
                peer->handleWaiting();
        });
    } catch (...) {
        std::lock_guard relock(waitingMutex_);
        handlingPosted_ = false;
        throw;
    }
    if (!posted) {
        // The host has begun to go: nothing will handle what waits.
        std::lock_guard relock(waitingMutex_);
        handlingPosted_ = false;
        waiting_.clear();
    }
}

bool ASNetworkPeer::takeWaiting(NetPacket& packet)
{
    std::lock_guard lock(waitingMutex_);
    return waiting_.take(packet);
}

void ASNetworkPeer::chargeWaiting(uint64_t guid, uint32_t objects)
{
    std::lock_guard lock(waitingMutex_);
    waiting_.charge(guid, objects);
}

void ASNetworkPeer::handleWaiting()
{
    {
        // From here on a packet that comes in needs a task of its own; one that runs in this
        // frame finds the budget spent and leaves the packet to the next.
        std::lock_guard lock(waitingMutex_);
        handlingPosted_ = false;
    }
    const uint64_t frame = host_->getFrame();
    if (frame != budgetFrame_) {
        budgetFrame_ = frame;
        budgetSpent_ = 0;
    }
    // Held once: after a callback shuts this peer down, nothing it had waiting is handled.
    const uint64_t session = session_;
    uint32_t built = 0;
    NetPacket packet;
    while (budgetSpent_ < FrameObjectBudget && takeWaiting(packet)) {
        // Every packet counts, so that the callbacks of a frame are bounded too.
        const uint32_t cost = std::max(deliver(packet), 1u);
        budgetSpent_ += cost;
        built += cost;
        if (session != session_)
            break;
        chargeWaiting(packet.guid, cost);
    }
    if (built > 0 && scriptEngine_ != nullptr)
        collectGarbage();
}

void ASNetworkPeer::collectGarbage()
{
    // Objects of classes that hold handles are freed by the collector, not by their release,
    // and its step per frame falls far behind a steady stream of them. Destroying the known
    // garbage walks every collected object, so it waits until a message's worth has come.
    asUINT size = 0;
    scriptEngine_->GetGCStatistics(&size);
    collectedSize_ = std::min(collectedSize_, size);
    if (size - collectedSize_ < Network::ASMessage::MaxObjects)
        return;
    scriptEngine_->GarbageCollect(asGC_FULL_CYCLE | asGC_DESTROY_GARBAGE);
    scriptEngine_->GetGCStatistics(&collectedSize_);
}

void ASNetworkPeer::stopThread()
{
    running_.store(false);
    if (thread_) {
        thread_->join();
        thread_.reset();
    }
}

ASMessage ASNetworkPeer::registerMessageType(asIScriptObject* message)
{
    // The message's reference is ours from here on, whatever happens.
    ASMessage owned(message, 0);
    asITypeInfo* type = message ? message->GetObjectType() : nullptr;
    if (type == nullptr)
        throw ASMessage::Exception("Specified object has no object type o_O");
    asIScriptFunction* getType = type->GetMethodByDecl("qUByte getType()", true);
    if (getType == nullptr)
        reportError(1, "NetworkPeer::registerMessageType: You just gave me an iNetMessage object, with no "
                       "getType() function!? whuh? HOW!?");
    uint8_t messageType = 0;
    if (!host_->callByteMethod(message, getType, messageType))
        throw ASMessage::Exception("iNetMessage: Failed to execute function 'getType' on specified object");
    if (messageType > ASMessage::MaxType)
        throw ASMessage::Exception(String("iNetMessage: Invalid type id: Please choose a Type between 0-",
                                          String(static_cast<uint32_t>(ASMessage::MaxType))));
    message->AddRef();
    return ASMessage(message, messageType);
}

bool ASNetworkPeer::registerMessageClass(asIScriptObject* message, asIScriptFunction* callback)
{
    SharedPtr<Delegate> delegate = host_->makeDelegate(callback);
    try {
        ASMessage registered = registerMessageType(message);
        if (!delegate)
            throw ASMessage::Exception("the callback is null or cannot be called");
        messageClasses_[registered.getType()] = MessageClass{registered, delegate};
        return true;
    } catch (const ASMessage::Exception& e) {
        Logger::error(String("NetworkPeer::registerMessageClass:", e.what()));
        return false;
    }
}

int32_t ASNetworkPeer::send(asIScriptObject* message, Network::PeerID* peer, uint32_t reliability, uint32_t priority,
                            uint8_t channel, bool broadcast)
{
    try {
        ASMessage outgoing = registerMessageType(message);
        if (channel >= NetPeer::ChannelCount)
            throw ASMessage::Exception(
                String("Channel ", String(static_cast<uint32_t>(channel)), " is out of range (0-31)"));
        BitStream stream;
        if (!outgoing.write(stream, *host_))
            return -1;
        const std::vector<uint8_t>& bytes = stream.getBytes();
        if (bytes.size() > NetPeer::MaxPacketSize)
            throw ASMessage::Exception(String("The message of ", String(static_cast<unsigned long>(bytes.size())),
                                              " bytes is larger than the largest packet"));
        const uint64_t guid = peer ? peer->getGuid() : UnassignedNetGuid;
        const uint32_t connection = peer ? peer->getConnection() : 0;
        const uint32_t receipt = peer_.send(bytes.data(), bytes.size(), static_cast<NetPriority>(priority),
                                            static_cast<NetReliability>(reliability), channel, guid, broadcast,
                                            connection);
        return static_cast<int32_t>(receipt & 0x7FFFFFFFu);
    } catch (const ASMessage::Exception& e) {
        Logger::error(String("NetworkPeer::send:", e.what()));
        return -1;
    }
}

void ASNetworkPeer::closeConnection(Network::PeerID* peer, bool sendNotification, uint8_t)
{
    if (!peer)
        return;
    const uint64_t guid = peer->getGuid();
    const uint32_t connection = peer->getConnection();
    // First the peer layer, which then takes nothing more from the connection; then what it
    // sent before goes, wherever it waits: the game closed it.
    peer_.closeConnection(guid, sendNotification, connection);
    {
        std::lock_guard lock(waitingMutex_);
        closed_.emplace(std::pair{guid, connection}, std::chrono::steady_clock::now());
        waiting_.dropConnection(guid, connection);
    }
    forget(guid, connection);
}

void ASNetworkPeer::shutDown()
{
    stopThread();
    {
        // The receive thread is gone: what it left waiting belongs to the connections just
        // closed, and a handling under way stops after the callback that called this.
        std::lock_guard lock(waitingMutex_);
        waiting_.clear();
        closed_.clear();
    }
    ++session_;
    connectionCallback_.reset();
    // Moved out first: a user reference's destructor is script code that may call back here.
    std::map<uint64_t, SharedPtr<Network::ASPeerID>> systems;
    systems.swap(remoteSystems_);
    warnings_.clear();
}

void ASNetworkPeer::forget(uint64_t guid, uint32_t connection)
{
    auto found = remoteSystems_.find(guid);
    // The records of a later connection of the system stay.
    if (found != remoteSystems_.end() && found->second->getConnection() != connection)
        return;
    // Held until the map is left alone: a user reference's destructor is script code.
    SharedPtr<Network::ASPeerID> record;
    if (found != remoteSystems_.end()) {
        record = found->second;
        remoteSystems_.erase(found);
    }
    warnings_.erase(guid);
}

void ASNetworkPeer::printStats()
{
    String text;
    for (uint32_t index = 0; peer_.getStatistics(index, text); ++index)
        std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

SharedPtr<Network::PeerID> ASNetworkPeer::peerFor(const NetPacket& packet)
{
    if (packet.guid == UnassignedNetGuid)
        return {};
    auto found = remoteSystems_.find(packet.guid);
    if (found != remoteSystems_.end() && found->second->getConnection() == packet.connection)
        return SharedPtr<Network::PeerID>(found->second);
    // Kept while the system is connected; otherwise (a refusal, a message that was on its way
    // when the connection was closed) the record lives only as long as the script holds it.
    SharedPtr<Network::ASPeerID> record(
        new Network::ASPeerID(packet.address, packet.guid, packet.connection, remoteLines_));
    if (opensConnection(packet.data[0]))
        remoteSystems_[packet.guid] = record;
    return SharedPtr<Network::PeerID>(record);
}

uint32_t ASNetworkPeer::deliver(const NetPacket& packet)
{
    if (packet.data.empty())
        return 0;
    SharedPtr<Network::PeerID> peer = peerFor(packet);
    uint32_t built = 0;
    if (packet.data[0] < NET_FIRST_USER_ID)
        handleConnectionState(packet, peer.get());
    else
        built = receive(packet, peer.get());
    // A system's records go with its connection.
    if ((packet.data[0] < NET_FIRST_USER_ID && !opensConnection(packet.data[0])) ||
        remoteSystems_.find(packet.guid) == remoteSystems_.end())
        forget(packet.guid, packet.connection);
    return built;
}

void ASNetworkPeer::handleConnectionState(const NetPacket& packet, Network::PeerID* peer)
{
    const qConnectionState state = stateOf(packet.data[0]);
    if (state == CS_UNKNOWN)
        Logger::error(String("The state you're looking for is: ", String(static_cast<uint32_t>(state))));
    // The callback held now: a later host or connect may have replaced it.
    SharedPtr<Delegate> callback = connectionCallback_;
    if (!callback)
        return;
    Argument arguments[3] = {Argument(static_cast<uint32_t>(state)), Argument(static_cast<qRefBase*>(peer)),
                             Argument(static_cast<int32_t>(0))};
    callback->call(arguments, 3);
}

uint32_t ASNetworkPeer::receive(const NetPacket& packet, Network::PeerID* peer)
{
    const uint8_t type = ASMessage::typeOfId(packet.data[0]);
    auto found = messageClasses_.find(type);
    // A remote system may send any number of these, and any number of systems may: their lines
    // are kept to a bounded rate, each system's and all together. Its limiter is looked up at
    // each use: script code run by the read may close the connection.
    if (found == messageClasses_.end()) {
        warnings_[packet.guid].warn(String("Unknown script message received: Type = ",
                                           String(static_cast<uint32_t>(type)), ". Message ignored"),
                                    remoteLines_->limiter);
        return 0;
    }
    // Copies: the callback may register another class under this type while it runs.
    const MessageClass entry = found->second;
    scriptEngine_ = entry.message.getObject()->GetEngine();
    asIScriptObject* object = nullptr;
    uint32_t built = 0;
    try {
        BitStream stream(packet.data.data(), packet.data.size());
        stream.skipBits(8);
        // Each object the read makes would start a search for cycles that the next one restarts;
        // the peer destroys the garbage of what it reads itself.
        AutomaticCollectionOff off(scriptEngine_);
        object = entry.message.read(stream, *host_, &built);
    } catch (const ASMessage::Exception& e) {
        String text("NetworkPeer::receive: ", e.what(), ". Message type: ", String(static_cast<uint32_t>(type)));
        if (warnings_[packet.guid].allow(text, remoteLines_->limiter))
            Logger::error(text);
        return built;
    } catch (const QalderException&) {
        // Already logged by the fatal-error function; the message is dropped.
        return built;
    }
    Argument arguments[2] = {Argument(static_cast<void*>(object)), Argument(static_cast<qRefBase*>(peer))};
    entry.callback->call(arguments, 2);
    object->Release();
    return built;
}

} // namespace qalder
