#include "network/transport/NetPeer.h"

#include "core/Log.h"
#include "network/transport/ConnectRequest.h"
#include "network/transport/DatagramCommands.h"
#include "network/transport/HandshakeAnswer.h"
#include "network/transport/RefusedSends.h"
#include "network/transport/UnreadableDatagramFilter.h"
#include "network/transport/WarningLimiter.h"

#include <enet/enet.h>
#include <sodium.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/socket.h>

namespace qalder {

namespace {

// The handshake's own packet ids, below the user range. They never leave this file.
enum HandshakeId : uint8_t
{
    CHALLENGE = 120,              // host -> client: guid, nonce
    ANSWER = HandshakeAnswer::Id, // client -> host: HandshakeAnswer
    ACCEPTED = 122,               // host -> client
    REFUSED_PASSWORD = 123,
    REFUSED_FULL = 124,
    REFUSED_ALREADY_CONNECTED = 125,
    REFUSED_VERSION = 126, // the answer is of another version of the handshake
};

constexpr size_t NonceBytes = 32;
constexpr size_t MacBytes = crypto_auth_hmacsha256_BYTES;
constexpr size_t ChallengeBytes = 1 + 8 + NonceBytes;
static_assert(MacBytes == std::tuple_size_v<HandshakeAnswer::Mac>);
// enet_peer_disconnect's data: a goodbye said on purpose, told apart from a time-out.
constexpr uint32_t GoodbyeData = 1;
// How long a handshake may wait for the other side before it is dropped (ms), unless the
// connection time-out is shorter.
constexpr uint32_t HandshakeTimeoutMs = 5000;
// How long ENet's own connect may take before the host lets the slot go (ms), unless the
// connection time-out is shorter: a request whose sender never acknowledges holds a slot.
constexpr uint32_t TransportConnectTimeoutMs = 2000;
// A host has every slot ENet allows. Beyond its clients and the one that hears "full", they go
// to connections still in a handshake. Those whose address answered ENet's connect have places
// of their own and give way only to each other, the oldest first. Requests that have not
// answered (yet) may come from a forged source: they have the rest (at least a few hundred when
// the clients take nearly all) and give way to each other, first those of the address that has
// the most waiting, and never to one that answered. With more places than a flood has
// addresses, a request from an address of its own is never the one that gives way.
constexpr uint32_t HostSlots = ENET_PROTOCOL_MAXIMUM_PEER_ID;
constexpr uint32_t AnsweredHandshakeSlots = 16;
constexpr uint32_t MinUnansweredHandshakeSlots = 256;
// ENet walks its slots up to the host's peerCount in every service and flush: a host shows it
// only those up to the highest in use, never fewer than these, so that a host with thousands
// of slots costs what one with a few does until a flood takes them. ENet gives a new connection
// the lowest free slot, so those in use stay low.
constexpr uint32_t MinServicedSlots = 64;
// Handshakes whose address answered that one address may have at once; a request from an
// address that has them all waits until one finishes.
constexpr uint32_t MaxAnsweredPerAddress = 4;
// Requests that have not answered that one address may have at once: past that, the oldest of
// them gives way. Room for several players behind one address whose answers take a while.
constexpr uint32_t MaxUnansweredPerAddress = 16;
// Password attempts per address: a few at once, then one per interval.
constexpr uint32_t PasswordAttemptBurst = 3;
constexpr uint64_t PasswordAttemptIntervalMs = 1000;
// A service of ENet reads at most a few hundred datagrams. Under a flood more wait, a player's
// among them, and would be lost when the socket's buffer fills: a pump reads on while datagrams
// come, up to this many services, which keeps it short.
constexpr uint32_t MaxReadRounds = 16;
// Events one pump hands on at most: under a steady flow ENet always has more, and a pump that
// went on would keep the lock from senders and what it read from its reader. ENet keeps the
// rest for the next pump.
constexpr uint32_t MaxPumpEvents = 1024;
// ENet keeps a connection's reliable messages that come after a lost one in order behind it, and
// finds the place of each one that comes again (the lost one, or one whose acknowledgement was
// lost or late) by walking back from the last. Where the system keeps a socket's buffer small,
// many clients' windows overflow it all the time: with a whole window waiting behind each of
// many losses, those walks cost the square of a window, and a host that falls behind loses more
// and falls further. There, so many may wait on a channel: a datagram whose reliable messages
// all lie further ahead of what the channel has delivered is left unread, as if lost, and its
// sender sends it again. A large buffer rarely overflows, and leaving a datagram unread costs
// its sender a doubled wait for each try, so it reads them all.
constexpr uint16_t MaxReliableAhead = 2048;
// A socket buffer under this (as the kernel counts it, twice what was granted) is small.
constexpr int SmallSocketBuffer = 2 << 20;
// Only a setsockopt changes what the system granted: the host looks again now and then, not in
// every pump, where the call took a third of an idle host's pump.
constexpr auto SocketBufferReadInterval = std::chrono::seconds(1);
// A host's socket buffer: many clients' windows arrive at once, and what does not fit is dropped
// (the system caps it at its own limit).
constexpr uint32_t HostReceiveBuffer = 8u << 20;
// At most one line per interval says how many connections were shed.
constexpr auto ShedLineInterval = std::chrono::seconds(10);

using SteadyClock = std::chrono::steady_clock;

bool initialiseLibraries(String& error)
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = enet_initialize() == 0 && sodium_init() >= 0; });
    if (!ready)
        error = "the network libraries could not be initialised";
    return ready;
}

void putGuid(std::vector<uint8_t>& bytes, uint64_t guid)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(guid >> shift));
}

uint64_t getGuidAt(const uint8_t* bytes)
{
    uint64_t guid = 0;
    for (int i = 0; i < 8; ++i)
        guid = (guid << 8) | bytes[i];
    return guid;
}

void computeMac(const String& password, const uint8_t* nonce, uint8_t* mac)
{
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(password.c_str()), password.length());
    crypto_auth_hmacsha256_update(&state, nonce, NonceBytes);
    crypto_auth_hmacsha256_final(&state, mac);
    sodium_memzero(&state, sizeof(state));
}

String addressText(const ENetAddress& address)
{
    char host[64] = "?";
    enet_address_get_host_ip(&address, host, sizeof(host));
    return String(host, ":", String(static_cast<uint32_t>(address.port)));
}

uint64_t steadyMs(SteadyClock::time_point time)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

bool holds(const ENetPeer& peer, const UnansweredRequests::Request& request)
{
    return peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && peer.data == nullptr &&
           peer.address.host == request.host && peer.address.port == request.port &&
           peer.connectID == request.connectId;
}

// Says goodbye once what is queued for the peer has been read on the other side, which drops
// what it has not handed out when the goodbye comes. ENet holds the goodbye only until its
// reliable commands are acknowledged; unreliable ones are not, and would travel with it. The
// other side acknowledges the ping once it read the datagrams before it.
void goodbyeAfterQueued(ENetPeer* peer)
{
    enet_peer_ping(peer);
    enet_peer_disconnect_later(peer, GoodbyeData);
}

// The host whose service runs on this thread, for ENet's intercept, which carries no context.
thread_local NetPeer* servicing = nullptr;

} // namespace

struct NetPeer::Remote
{
    enum State
    {
        Connecting,     // ours, transport not up yet
        AwaitChallenge, // ours, transport up
        AwaitAnswer,    // theirs, challenge sent
        Ready,          // handshake done either way
        Refused,        // refusal reported or sent; the transport goes next
        Closing,        // closed by this side: what was queued goes, then the goodbye
    };

    ENetPeer* peer = nullptr;
    State state = Connecting;
    /// Theirs: the challenge went out (it waits while the address has no password attempt left).
    bool challenged = false;
    /// Messages that overtook the host's acceptance on another channel; handed out after it.
    std::vector<NetPacket> early;
    /// Theirs, once accepted: the acceptance, held until the client has acknowledged it.
    ENetPacket* acceptance = nullptr;
    /// Theirs: a message has come since the acceptance.
    bool carried = false;
    size_t earlyMemory = 0;
    uint64_t guid = UnassignedNetGuid;
    /// This connection's number in the packets it hands out.
    uint32_t connection = 0;
    uint8_t nonce[NonceBytes] = {};
    /// Theirs, once answered: the key whose signature a retry that replaces this connection shows.
    HandshakeAnswer::PublicKey retryKey{};
    /// Until when the other side may keep us waiting: for its answer or challenge, or, once
    /// refused or left, for the goodbye.
    SteadyClock::time_point deadline{};
    WarningLimiter warnings;
};

NetPeer::NetPeer()
    : warnings_(RemoteLineBurst, RemoteLineIntervalMs, "remote systems"),
      passwordAttempts_(PasswordAttemptBurst, PasswordAttemptIntervalMs)
{
}

NetPeer::~NetPeer()
{
    std::lock_guard lock(mutex_);
    destroyHost();
}

bool NetPeer::createHost(const void* address, uint32_t peerCount, String& error)
{
    if (!initialiseLibraries(error))
        return false;
    host_ = enet_host_create(static_cast<const ENetAddress*>(address), peerCount, ChannelCount, 0, 0);
    if (host_ == nullptr) {
        error = "the socket could not be opened (port in use, or too many connections)";
        return false;
    }
    host_->maximumPacketSize = MaxPacketSize;
    host_->maximumWaitingData = 4 * MaxPacketSize;
    static_assert(MaxReadableDatagram == ENET_PROTOCOL_MAXIMUM_MTU);
    if (!dropUnreadableDatagrams(host_->socket))
        Logger::warning("NetPeer: The system refused the filter of unreadable datagrams: an empty datagram "
                        "ends what one pump reads");
    if (guid_ == UnassignedNetGuid) {
        do
            randombytes_buf(&guid_, sizeof(guid_));
        while (guid_ == UnassignedNetGuid);
        retryKey_ = std::make_unique<RetryKey>();
    }
    return true;
}

bool NetPeer::startHost(uint16_t port, uint32_t maxConnections, const String& password, String& error)
{
    std::lock_guard lock(mutex_);
    if (host_ != nullptr) {
        error = "the peer is already active";
        return false;
    }
    // One slot beyond the limit, so that a client past it hears why instead of timing out.
    if (maxConnections >= ENET_PROTOCOL_MAXIMUM_PEER_ID) {
        error = String("at most ", String(static_cast<uint32_t>(ENET_PROTOCOL_MAXIMUM_PEER_ID - 1)),
                       " connections are possible");
        return false;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    if (!createHost(&address, HostSlots, error))
        return false;
    host_->intercept = &NetPeer::intercept;
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, static_cast<int>(HostReceiveBuffer));
    readSocketBuffer();
    const uint32_t kept = maxConnections + 1 + AnsweredHandshakeSlots;
    unansweredPlaces_ = std::max(MinUnansweredHandshakeSlots, HostSlots - std::min(kept, HostSlots));
    unanswered_ = UnansweredRequests(HostSlots);
    freeSlots_.assign((HostSlots + 63) / 64, 0);
    for (uint32_t slot = 0; slot < HostSlots; ++slot)
        markFree(slot, true);
    takenAt_.assign(HostSlots, SteadyClock::time_point{});
    host_->peerCount = MinServicedSlots;
    password_ = password;
    maxConnections_ = maxConnections;
    return true;
}

bool NetPeer::connect(const String& address, uint16_t port, const String& password, uint32_t attempts,
                      uint32_t intervalMs, String& error)
{
    std::lock_guard lock(mutex_);
    if (host_ != nullptr) {
        error = "the peer is already active";
        return false;
    }
    if (!initialiseLibraries(error))
        return false;
    ENetAddress target{};
    if (address.isEmpty() || enet_address_set_host(&target, address.c_str()) != 0) {
        error = String("the address \"", address, "\" cannot be resolved");
        return false;
    }
    target.port = port;
    if (!createHost(nullptr, 1, error))
        return false;
    ENetPeer* peer = enet_host_connect(host_, &target, ChannelCount, 0);
    if (peer == nullptr) {
        destroyHost();
        error = "no connection could be started";
        return false;
    }
    const uint32_t limit = attempts * intervalMs;
    enet_peer_timeout(peer, 0, limit, limit);
    addRemote(peer);
    password_ = password;
    maxConnections_ = 1;
    return true;
}

void NetPeer::setTimeout(uint32_t milliseconds)
{
    std::lock_guard lock(mutex_);
    timeoutMs_ = milliseconds;
}

bool NetPeer::isActive() const
{
    std::lock_guard lock(mutex_);
    return host_ != nullptr;
}

uint16_t NetPeer::getPort() const
{
    std::lock_guard lock(mutex_);
    return host_ ? host_->address.port : 0;
}

uint32_t NetPeer::send(const uint8_t* data, size_t size, NetPriority priority, NetReliability reliability,
                       uint8_t channel, uint64_t guid, bool broadcast, uint32_t connection)
{
    std::lock_guard lock(mutex_);
    if (host_ == nullptr || channel >= ChannelCount || size == 0 || size > MaxPacketSize || data[0] < NET_FIRST_USER_ID)
        return 0;
    uint32_t flags = 0;
    switch (reliability) {
    case NET_UNRELIABLE:
    case NET_UNRELIABLE_WITH_ACK_RECEIPT: flags = ENET_PACKET_FLAG_UNSEQUENCED; break;
    case NET_UNRELIABLE_SEQUENCED: break;
    default: flags = ENET_PACKET_FLAG_RELIABLE; break;
    }
    bool queued = false;
    for (Remote* remote : remotes_) {
        const bool target = remote->guid == guid && (connection == 0 || remote->connection == connection);
        if (remote->state != Remote::Ready || target == broadcast)
            continue;
        ENetPacket* packet = enet_packet_create(data, size, flags);
        if (packet != nullptr && enet_peer_send(remote->peer, channel, packet) == 0)
            queued = true;
        else if (packet != nullptr)
            enet_packet_destroy(packet);
    }
    if (!queued)
        return 0;
    if (priority == NET_IMMEDIATE_PRIORITY) {
        enet_host_flush(host_);
        letGoOfRefused();
    }
    const uint32_t receipt = nextReceipt_++;
    if (nextReceipt_ == 0)
        nextReceipt_ = 1;
    return receipt;
}

bool NetPeer::receive(NetPacket& packet)
{
    std::lock_guard lock(mutex_);
    if (pending_.empty())
        pump();
    if (pending_.empty())
        return false;
    packet = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

void NetPeer::pump()
{
    if (host_ == nullptr)
        return;
    pumpStart_ = SteadyClock::now();
    if (!freeSlots_.empty() && pumpStart_ - socketBufferReadAt_ >= SocketBufferReadInterval)
        readSocketBuffer();
    expireHandshakes();
    if (!freeSlots_.empty())
        while (host_->peerCount > MinServicedSlots &&
               host_->peers[host_->peerCount - 1].state == ENET_PEER_STATE_DISCONNECTED)
            --host_->peerCount;
    // Cleared however the loop ends.
    struct Servicing
    {
        explicit Servicing(NetPeer* peer) { servicing = peer; }
        ~Servicing() { servicing = nullptr; }
    } scope(this);
    ENetEvent event;
    uint32_t events = 0;
    for (uint32_t round = 0; host_ != nullptr && round < MaxReadRounds; ++round) {
        const enet_uint32 received = host_->totalReceivedPackets;
        while (host_ != nullptr && events < MaxPumpEvents) {
            const int result = enet_host_service(host_, &event, 0);
            if (result > 0) {
                ++events;
                switch (event.type) {
                case ENET_EVENT_TYPE_CONNECT: onConnect(event.peer); break;
                case ENET_EVENT_TYPE_RECEIVE:
                    onReceive(event.peer, event.packet->data, event.packet->dataLength);
                    enet_packet_destroy(event.packet);
                    break;
                case ENET_EVENT_TYPE_DISCONNECT: onDisconnect(event.peer, event.data); break;
                case ENET_EVENT_TYPE_NONE: break;
                }
            }
            settleAdmission();
            letGoOfRefused();
            if (result <= 0)
                break;
        }
        // A service that failed (a read the system refused) after it read datagrams ends only
        // that service: the reading goes on while it finds more.
        if (host_ == nullptr || events >= MaxPumpEvents || host_->totalReceivedPackets == received)
            break;
    }
}

void NetPeer::readSocketBuffer()
{
    int buffer = 0;
    socklen_t length = sizeof(buffer);
    smallSocketBuffer_ = ::getsockopt(host_->socket, SOL_SOCKET, SO_RCVBUF, &buffer, &length) == 0 &&
                         buffer < SmallSocketBuffer;
    socketBufferReadAt_ = SteadyClock::now();
}

void NetPeer::onConnect(ENetPeer* peer)
{
    auto* remote = static_cast<Remote*>(peer->data);
    if (remote != nullptr) {
        remote->state = Remote::AwaitChallenge;
        startDeadline(*remote);
        // Past the handshake's deadline until the host accepts: a handshake that runs out is
        // given up with a goodbye, never lost to ENet's time-out without a word.
        const uint32_t handshakeTimeout = timeoutMs_ + handshakeMs();
        enet_peer_timeout(peer, 0, handshakeTimeout, handshakeTimeout);
        return;
    }
    settleAdmission();
    unanswered_.remove(slotOf(peer));
    remote = addRemote(peer);
    setState(*remote, Remote::AwaitAnswer);
    makeRoomForAnswered(*remote);
    startDeadline(*remote);
    enet_peer_timeout(peer, 0, timeoutMs_, timeoutMs_);
    // A connection whose client has not taken its acceptance may be one that gave up and comes
    // back: its place is weighed once the answer says who this is.
    if (readyCount() >= maxConnections_ && readyCount() - abandonableCount() >= maxConnections_) {
        refuse(*remote, REFUSED_FULL);
        return;
    }
    // Without a password attempt left, the challenge waits (expireHandshakes sends it).
    if (password_.isEmpty() || passwordAttempts_.has(peer->address.host, steadyMs(SteadyClock::now())))
        sendChallenge(*remote);
}

void NetPeer::sendChallenge(Remote& remote)
{
    // Each challenge costs its address one attempt, given back when the answer is right.
    if (!password_.isEmpty())
        passwordAttempts_.spend(remote.peer->address.host, steadyMs(SteadyClock::now()));
    remote.challenged = true;
    startDeadline(remote);
    randombytes_buf(remote.nonce, NonceBytes);
    std::vector<uint8_t> challenge{CHALLENGE};
    putGuid(challenge, guid_);
    challenge.insert(challenge.end(), remote.nonce, remote.nonce + NonceBytes);
    sendRaw(remote.peer, challenge);
}

void NetPeer::onReceive(ENetPeer* peer, const uint8_t* data, size_t size)
{
    auto* remote = static_cast<Remote*>(peer->data);
    // After a close, what the system still sends is of no one's concern.
    if (remote == nullptr || size == 0 || remote->state == Remote::Closing)
        return;
    if (data[0] < NET_FIRST_USER_ID) {
        onHandshake(*remote, data, size);
        return;
    }
    NetPacket packet;
    packet.guid = remote->guid;
    packet.connection = remote->connection;
    packet.address = {peer->address.host, peer->address.port};
    packet.data.assign(data, data + size);
    // A host sends only to clients it accepted: once we answered, its acceptance is on its way.
    if (remote->state == Remote::AwaitChallenge && remote->guid != UnassignedNetGuid &&
        remote->earlyMemory + size + WaitingOverhead <= MaxWaitingMemory) {
        // As much as a host lets one client have waiting, so that a burst the host sends right
        // after accepting (a level's state) is kept whole when it overtakes the acceptance.
        remote->earlyMemory += size + WaitingOverhead;
        remote->early.push_back(std::move(packet));
        // A host that is sending is not stalled: a level's state streaming in over a slow
        // link must not run the handshake out before the acceptance catches up.
        startDeadline(*remote);
        return;
    }
    if (remote->state != Remote::Ready) {
        remote->warnings.warn(String("NetPeer: Dropped a message from ", addressText(peer->address),
                                     ", which has not completed the handshake"),
                              warnings_);
        return;
    }
    remote->carried = true;
    pending_.push_back(std::move(packet));
}

void NetPeer::onHandshake(Remote& remote, const uint8_t* data, size_t size)
{
    const uint8_t id = data[0];
    // The unassigned identity would make the host look like nobody: such a challenge is
    // dropped, and the handshake runs out.
    if (remote.state == Remote::AwaitChallenge && id == CHALLENGE && size == ChallengeBytes &&
        getGuidAt(data + 1) != UnassignedNetGuid) {
        remote.guid = getGuidAt(data + 1);
        HandshakeAnswer answer;
        answer.guid = guid_;
        computeMac(password_, data + 9, answer.mac.data());
        answer.key = retryKey_->publicKey();
        answer.signature = retryKey_->sign(data + 9, NonceBytes);
        sendRaw(remote.peer, writeAnswer(answer));
        return;
    }
    if (remote.state == Remote::AwaitChallenge && remote.guid != UnassignedNetGuid && size == 1 &&
        (id == ACCEPTED || id == REFUSED_PASSWORD || id == REFUSED_FULL || id == REFUSED_ALREADY_CONNECTED ||
         id == REFUSED_VERSION)) {
        if (id == REFUSED_VERSION)
            Logger::warning(String("NetPeer: The host at ", addressText(remote.peer->address),
                                   " refused the connection: it speaks another version of the handshake"));
        setState(remote, id == ACCEPTED ? Remote::Ready : Remote::Refused);
        // A refusal of the version is the plain refusal, the one a client of the former
        // version hears for it too.
        report(remote, id == ACCEPTED                    ? NET_CONNECTION_REQUEST_ACCEPTED
                       : id == REFUSED_PASSWORD          ? NET_INVALID_PASSWORD
                       : id == REFUSED_ALREADY_CONNECTED ? NET_ALREADY_CONNECTED
                                                         : NET_NO_FREE_INCOMING_CONNECTIONS);
        if (id == ACCEPTED) {
            enet_peer_timeout(remote.peer, 0, timeoutMs_, timeoutMs_);
            pending_.insert(pending_.end(), std::make_move_iterator(remote.early.begin()),
                            std::make_move_iterator(remote.early.end()));
        }
        std::vector<NetPacket>().swap(remote.early);
        remote.earlyMemory = 0;
        return;
    }
    if (remote.state == Remote::AwaitChallenge && id == REFUSED_FULL && size == 1) {
        setState(remote, Remote::Refused);
        report(remote, NET_NO_FREE_INCOMING_CONNECTIONS);
        return;
    }
    const std::optional<HandshakeAnswer> answer = id == ANSWER ? readAnswer(data, size) : std::nullopt;
    if (remote.state == Remote::AwaitAnswer && remote.challenged && answer) {
        // The unassigned identity stands for "nobody" (a send to no system): a client that
        // claims it would be reached by sends meant for no one.
        if (answer->guid == UnassignedNetGuid) {
            remote.warnings.warn(String("NetPeer: Refused ", addressText(remote.peer->address),
                                        ": it claims the reserved identity"),
                                 warnings_);
            drop(&remote);
            return;
        }
        remote.guid = answer->guid;
        remote.retryKey = answer->key;
        uint8_t expected[MacBytes];
        computeMac(password_, remote.nonce, expected);
        // An empty password admits everyone; otherwise the answer must match in constant time.
        if (!password_.isEmpty() && crypto_verify_32(expected, answer->mac.data()) != 0) {
            remote.warnings.warn(String("NetPeer: Refused ", addressText(remote.peer->address), ": wrong password"),
                                 warnings_);
            refuse(remote, REFUSED_PASSWORD);
            return;
        }
        if (!password_.isEmpty())
            passwordAttempts_.refund(remote.peer->address.host, steadyMs(SteadyClock::now()));
        // The first connection keeps its identity: a second one claiming it would be sent
        // what is meant for the first, and speak as it. Unless the first never took its
        // acceptance and carried nothing (its client gave up on the handshake before the
        // acceptance reached it) and this one signed its own challenge with the first one's
        // key: then this is that client's retry. The identity and the key travel in the
        // clear; a signature is good for the connection whose nonce it signed alone.
        if (Remote* holder = findReady(remote.guid)) {
            if (!abandoned(*holder) || !signedBy(answer->signature, remote.nonce, NonceBytes, holder->retryKey)) {
                remote.warnings.warn(String("NetPeer: Refused ", addressText(remote.peer->address),
                                            ": its identity is already connected"),
                                     warnings_);
                refuse(remote, REFUSED_ALREADY_CONNECTED);
                return;
            }
            report(*holder, NET_CONNECTION_LOST);
            enet_peer_disconnect_now(holder->peer, GoodbyeData);
            drop(holder);
        }
        // Handshakes run side by side: the last free place may have gone to another answer.
        if (readyCount() >= maxConnections_) {
            refuse(remote, REFUSED_FULL);
            return;
        }
        setState(remote, Remote::Ready);
        sendAcceptance(remote);
        report(remote, NET_NEW_INCOMING_CONNECTION);
        return;
    }
    // A client of another version would wait for an acceptance that never comes: it hears at
    // once that it is refused. One of the former version knows no refusal of a version and
    // hears the plain one, which it reads as a full host.
    const std::optional<AnswerVersion> version = id == ANSWER ? answerVersion(data, size) : std::nullopt;
    if (remote.state == Remote::AwaitAnswer && remote.challenged && version && *version != AnswerVersion::This) {
        remote.warnings.warn(String("NetPeer: Refused ", addressText(remote.peer->address),
                                    ": it speaks another version of the handshake"),
                             warnings_);
        refuse(remote, *version == AnswerVersion::Former ? REFUSED_FULL : REFUSED_VERSION);
        return;
    }
    remote.warnings.warn(String("NetPeer: Dropped a packet with id ", String(static_cast<uint32_t>(id)), " from ",
                                addressText(remote.peer->address)),
                         warnings_);
}

void NetPeer::refuse(Remote& remote, uint8_t reason)
{
    setState(remote, Remote::Refused);
    startDeadline(remote);
    sendRaw(remote.peer, {reason});
    enet_peer_disconnect_later(remote.peer, GoodbyeData);
}

uint32_t NetPeer::handshakeMs() const
{
    return std::min(HandshakeTimeoutMs, timeoutMs_);
}

void NetPeer::startDeadline(Remote& remote) const
{
    remote.deadline = SteadyClock::now() + std::chrono::milliseconds(handshakeMs());
}

void NetPeer::expireHandshakes()
{
    const SteadyClock::time_point now = SteadyClock::now();
    expireUnanswered(now);
    // Copied: dropping changes the list.
    const std::vector<Remote*> remotes = remotes_;
    for (Remote* remote : remotes) {
        if (remote->state == Remote::AwaitAnswer && !remote->challenged &&
            passwordAttempts_.has(remote->peer->address.host, steadyMs(now)))
            sendChallenge(*remote);
        if (remote->state == Remote::Ready || remote->state == Remote::Connecting || now < remote->deadline)
            continue;
        if (remote->state == Remote::AwaitAnswer && remote->challenged) {
            remote->warnings.warn(String("NetPeer: Dropped ", addressText(remote->peer->address),
                                         ", which did not answer the handshake in time"),
                                  warnings_);
        } else if (remote->state == Remote::AwaitAnswer) {
            shed(remote->peer->address.host, remote->peer->address.port);
        } else if (remote->state == Remote::AwaitChallenge) {
            // A host of another version sends the same challenge and leaves an answer it cannot
            // read unanswered: nothing tells it apart sooner. One that sent messages accepted.
            const bool unanswered = remote->guid != UnassignedNetGuid && remote->early.empty();
            Logger::warning(String("NetPeer: The host at ", addressText(remote->peer->address),
                                   " did not complete the handshake in time",
                                   unanswered ? ": it left the answer to its challenge unanswered, as a host of "
                                                "another version of the handshake does"
                                              : ""));
            report(*remote, NET_CONNECTION_ATTEMPT_FAILED);
            // The host may have accepted meanwhile: told, it lets the connection go at once
            // instead of keeping its place and identity until its time-out.
            enet_peer_disconnect_now(remote->peer, GoodbyeData);
        } else if (remote->state == Remote::Closing) {
            remote->warnings.warn(String("NetPeer: Dropped ", addressText(remote->peer->address),
                                         ", which did not take in time what was sent before the goodbye"),
                                  warnings_);
        }
        drop(remote);
    }
    if (shedCount_ != 0 && now >= nextShedLine_)
        logShed(now);
}

void NetPeer::expireUnanswered(SteadyClock::time_point now)
{
    // Connect requests never acknowledged: ENet itself would keep them for many seconds.
    const auto limit = std::chrono::milliseconds(std::min(TransportConnectTimeoutMs, timeoutMs_));
    for (std::optional<uint32_t> slot = unanswered_.oldest(); slot; slot = unanswered_.oldest()) {
        if (now - unanswered_.find(*slot)->since < limit)
            break;
        if (!stillUnanswered(*slot))
            continue;
        ENetPeer& peer = host_->peers[*slot];
        shed(peer.address.host, peer.address.port);
        unanswered_.remove(*slot);
        enet_peer_reset(&peer);
        markFree(*slot, true);
    }
}

int NetPeer::intercept(ENetHost* host, ENetEvent*)
{
    NetPeer* self = servicing;
    if (self == nullptr || self->host_ != host)
        return 0;
    // 1 tells ENet that the datagram is taken care of: it is dropped unread.
    if (!self->admit())
        return 1;
    return self->waitsTooFarBehind() ? 1 : 0;
}

bool NetPeer::waitsTooFarBehind() const
{
    if (!smallSocketBuffer_)
        return false;
    std::optional<DatagramCommands> commands = DatagramCommands::read(host_->receivedData, host_->receivedDataLength);
    if (!commands || commands->peerId() >= host_->peerCount)
        return false;
    const ENetPeer& peer = host_->peers[commands->peerId()];
    if (peer.state != ENET_PEER_STATE_CONNECTED || peer.address.host != host_->receivedAddress.host ||
        peer.address.port != host_->receivedAddress.port)
        return false;
    bool far = false;
    DatagramCommand command;
    while (commands->next(command)) {
        const bool send = command.number == ENET_PROTOCOL_COMMAND_SEND_RELIABLE ||
                          command.number == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT ||
                          command.number == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE ||
                          command.number == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED ||
                          command.number == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT;
        // ENet reads no further than a send on a channel the connection does not have.
        if (send && command.channel >= peer.channelCount)
            break;
        if (command.number != ENET_PROTOCOL_COMMAND_SEND_RELIABLE &&
            command.number != ENET_PROTOCOL_COMMAND_SEND_FRAGMENT)
            continue;
        // Sequence numbers wrap: one delivered already (0 or behind) ENet drops at once.
        const auto ahead = static_cast<uint16_t>(command.reliableSequence -
                                                 peer.channels[command.channel].incomingReliableSequenceNumber);
        if (ahead == 0 || ahead >= 0x8000 || ahead <= MaxReliableAhead)
            return false;
        far = true;
    }
    return far;
}

bool NetPeer::admit()
{
    // ENet has read the datagram before this one.
    settleAdmission();
    // Only a connect request takes a slot; ENet itself throws away what it cannot read,
    // compressed datagrams included (this host has no compressor).
    const std::optional<uint32_t> connectId = connectRequestId(host_->receivedData, host_->receivedDataLength);
    if (!connectId)
        return true;

    const ENetAddress& from = host_->receivedAddress;
    // A repeated request: ENet answers it from the slot it has.
    if (const std::optional<uint32_t> slot = unanswered_.slotOf(from.host, from.port, *connectId);
        slot && stillUnanswered(*slot))
        return true;
    if (const auto found = handshakes_.find(from.host);
        found != handshakes_.end() && found->second >= MaxAnsweredPerAddress) {
        shed(from.host, from.port);
        return false;
    }
    const size_t fromHost = unanswered_.countOf(from.host);
    const bool addressFull = fromHost >= MaxUnansweredPerAddress;
    std::optional<uint32_t> free = lowestFree();
    if (addressFull || !free || unanswered_.size() >= unansweredPlaces_) {
        const std::optional<uint32_t> victim = giveWay(from.host, fromHost, addressFull);
        if (!victim) {
            shed(from.host, from.port);
            return false;
        }
        ENetPeer& peer = host_->peers[*victim];
        shed(peer.address.host, peer.address.port);
        unanswered_.remove(*victim);
        enet_peer_reset(&peer);
        markFree(*victim, true);
        free = lowestFree();
    }
    host_->peerCount = std::max<size_t>(host_->peerCount, *free + 1);
    admission_ = Admission{*free, {from.host, from.port, *connectId, SteadyClock::now()}};
    return true;
}

std::optional<uint32_t> NetPeer::giveWay(uint32_t host, size_t fromHost, bool addressFull)
{
    for (;;) {
        size_t crowd = 0;
        const std::optional<uint32_t> slot = addressFull ? unanswered_.oldestOf(host)
                                                         : unanswered_.oldestOfMostCrowded(crowd);
        if (!slot)
            return std::nullopt;
        if (!stillUnanswered(*slot))
            continue;
        // Within one address, one that has not had the time to answer stays: it may be one of
        // several players behind one address. Across addresses the most crowded gives way even
        // so, or a burst from a few would push out all that came before; but a request from an
        // address as crowded as the most crowded is the one that gives way: the host then spends
        // nothing on it.
        if (addressFull ? unanswered_.find(*slot)->since >= pumpStart_ : fromHost >= crowd)
            return std::nullopt;
        return slot;
    }
}

bool NetPeer::stillUnanswered(uint32_t slot)
{
    const UnansweredRequests::Request* request = unanswered_.find(slot);
    if (request == nullptr)
        return false;
    const ENetPeer& peer = host_->peers[slot];
    if (holds(peer, *request))
        return true;
    // ENet let it go, or it answered and is on its way to a connect event.
    unanswered_.remove(slot);
    if (peer.state == ENET_PEER_STATE_DISCONNECTED)
        markFree(slot, true);
    return false;
}

void NetPeer::settleAdmission()
{
    if (!admission_)
        return;
    const Admission admission = *admission_;
    admission_.reset();
    if (host_ == nullptr)
        return;
    const ENetPeer& peer = host_->peers[admission.slot];
    if (holds(peer, admission.request)) {
        markFree(admission.slot, false);
        unanswered_.add(admission.slot, admission.request);
        takenAt_[admission.slot] = admission.request.since;
        return;
    }
    // ENet took another slot (one it let go of on its own) or none (a request it read as a
    // repeat): rare, and no dearer than ENet's own walk of its slots for the request.
    resynchronise(admission);
}

void NetPeer::resynchronise(const Admission& admission)
{
    for (uint32_t slot = 0; slot < HostSlots; ++slot) {
        const ENetPeer& peer = host_->peers[slot];
        markFree(slot, peer.state == ENET_PEER_STATE_DISCONNECTED);
        if (unanswered_.find(slot) != nullptr)
            stillUnanswered(slot);
        if (peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && peer.data == nullptr &&
            unanswered_.find(slot) == nullptr) {
            UnansweredRequests::Request request = admission.request;
            if (!holds(peer, request))
                request = {peer.address.host, peer.address.port, peer.connectID, SteadyClock::now()};
            unanswered_.add(slot, request);
            takenAt_[slot] = request.since;
        }
    }
}

void NetPeer::markFree(uint32_t slot, bool free)
{
    if (slot / 64 >= freeSlots_.size())
        return;
    const uint64_t bit = uint64_t{1} << (slot % 64);
    freeSlots_[slot / 64] = free ? freeSlots_[slot / 64] | bit : freeSlots_[slot / 64] & ~bit;
}

std::optional<uint32_t> NetPeer::lowestFree() const
{
    for (size_t word = 0; word < freeSlots_.size(); ++word)
        if (freeSlots_[word] != 0)
            return static_cast<uint32_t>(word * 64 + static_cast<size_t>(std::countr_zero(freeSlots_[word])));
    return std::nullopt;
}

uint32_t NetPeer::slotOf(const ENetPeer* peer) const
{
    return static_cast<uint32_t>(peer - host_->peers);
}

void NetPeer::makeRoomForAnswered(const Remote& newcomer)
{
    // Every remote of a host has answered; the places left are kept for requests that have not.
    if (remotes_.size() + unansweredPlaces_ <= HostSlots)
        return;
    const auto since = [this](const Remote* remote) { return takenAt_[slotOf(remote->peer)]; };
    Remote* oldest = nullptr;
    for (Remote* remote : remotes_) {
        if (remote != &newcomer && remote->state != Remote::Ready &&
            (oldest == nullptr || since(remote) < since(oldest)))
            oldest = remote;
    }
    if (oldest == nullptr)
        return;
    shed(oldest->peer->address.host, oldest->peer->address.port);
    drop(oldest);
}

void NetPeer::shed(uint32_t host, uint16_t port)
{
    ++shedCount_;
    lastShed_ = {host, port};
    const SteadyClock::time_point now = SteadyClock::now();
    if (now >= nextShedLine_)
        logShed(now);
}

void NetPeer::logShed(SteadyClock::time_point now)
{
    ENetAddress last{};
    last.host = lastShed_.host;
    last.port = lastShed_.port;
    String text("NetPeer: Shed ", String(static_cast<unsigned long>(shedCount_)),
                shedCount_ == 1 ? " connection" : " connections");
    text += String(" still in a handshake, to keep room for others (the last from ", addressText(last), ")");
    Logger::warning(text);
    shedCount_ = 0;
    nextShedLine_ = now + ShedLineInterval;
}

void NetPeer::letGoOfRefused()
{
    if (host_ == nullptr)
        return;
    for (const RefusedSend& send : takeRefusedSends(host_->socket)) {
        // ENet sends to the address it keeps in the peer.
        const auto* first = reinterpret_cast<const char*>(&host_->peers[0].address);
        const auto offset = reinterpret_cast<const char*>(send.addressAt) - first;
        const auto slot = static_cast<size_t>(offset) / sizeof(ENetPeer);
        if (offset < 0 || offset % static_cast<std::ptrdiff_t>(sizeof(ENetPeer)) != 0 || slot >= host_->peerCount)
            continue;
        ENetPeer& peer = host_->peers[slot];
        // Let go already, or its slot taken since by another address.
        if (peer.state == ENET_PEER_STATE_DISCONNECTED || peer.address.host != send.host ||
            peer.address.port != send.port)
            continue;
        const String text("NetPeer: Let go of ", addressText(peer.address), ": the system refused to send to it (",
                          std::strerror(send.error), ")");
        auto* remote = static_cast<Remote*>(peer.data);
        if (remote == nullptr) {
            // A connect request that has not answered.
            warnings_.warn(text);
            unanswered_.remove(static_cast<uint32_t>(slot));
            enet_peer_reset(&peer);
            markFree(static_cast<uint32_t>(slot), true);
            continue;
        }
        remote->warnings.warn(text, warnings_);
        if (remote->state == Remote::Ready)
            report(*remote, NET_CONNECTION_LOST);
        else if (remote->state == Remote::Connecting || remote->state == Remote::AwaitChallenge)
            report(*remote, NET_CONNECTION_ATTEMPT_FAILED);
        drop(remote);
    }
}

void NetPeer::drop(Remote* remote)
{
    ENetPeer* peer = remote->peer;
    release(remote);
    enet_peer_reset(peer);
    if (host_ != nullptr)
        markFree(slotOf(peer), true);
}

void NetPeer::release(Remote* remote)
{
    letGoOfAcceptance(*remote);
    setState(*remote, Remote::Connecting);
    remote->peer->data = nullptr;
    std::erase(remotes_, remote);
    delete remote;
}

void NetPeer::setState(Remote& remote, int state)
{
    const auto handshake = [](int s) { return s == Remote::AwaitAnswer || s == Remote::Refused; };
    const uint32_t host = remote.peer->address.host;
    if (handshake(remote.state) && !handshake(state)) {
        const auto found = handshakes_.find(host);
        if (found != handshakes_.end() && --found->second == 0)
            handshakes_.erase(found);
    } else if (!handshake(remote.state) && handshake(state)) {
        ++handshakes_[host];
    }
    remote.state = static_cast<Remote::State>(state);
}

void NetPeer::onDisconnect(ENetPeer* peer, uint32_t data)
{
    // ENet has let the slot go.
    unanswered_.remove(slotOf(peer));
    markFree(slotOf(peer), true);
    auto* remote = static_cast<Remote*>(peer->data);
    if (remote == nullptr)
        return;
    if (remote->state == Remote::Ready)
        report(*remote, data == GoodbyeData ? NET_DISCONNECTION_NOTIFICATION : NET_CONNECTION_LOST);
    else if (remote->state == Remote::Connecting || remote->state == Remote::AwaitChallenge)
        report(*remote, NET_CONNECTION_ATTEMPT_FAILED);
    release(remote);
}

void NetPeer::report(const Remote& remote, uint8_t id)
{
    NetPacket packet;
    packet.guid = remote.guid;
    packet.connection = remote.connection;
    packet.address = {remote.peer->address.host, remote.peer->address.port};
    packet.data.push_back(id);
    pending_.push_back(std::move(packet));
}

void NetPeer::sendAcceptance(Remote& remote)
{
    const uint8_t accepted = ACCEPTED;
    ENetPacket* packet = enet_packet_create(&accepted, 1, ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr)
        return;
    if (enet_peer_send(remote.peer, 0, packet) != 0) {
        enet_packet_destroy(packet);
        return;
    }
    // A reference of our own: ENet lets go of its one once the client has acknowledged it.
    ++packet->referenceCount;
    remote.acceptance = packet;
}

void NetPeer::letGoOfAcceptance(Remote& remote)
{
    ENetPacket* packet = remote.acceptance;
    remote.acceptance = nullptr;
    if (packet != nullptr && --packet->referenceCount == 0)
        enet_packet_destroy(packet);
}

bool NetPeer::abandoned(Remote& remote)
{
    if (remote.acceptance != nullptr && remote.acceptance->referenceCount <= 1)
        letGoOfAcceptance(remote);
    return remote.acceptance != nullptr && !remote.carried;
}

uint32_t NetPeer::abandonableCount()
{
    uint32_t count = 0;
    for (Remote* remote : remotes_)
        count += remote->state == Remote::Ready && abandoned(*remote) ? 1 : 0;
    return count;
}

void NetPeer::sendRaw(ENetPeer* peer, const std::vector<uint8_t>& bytes)
{
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(peer, 0, packet) != 0)
        enet_packet_destroy(packet);
}

NetPeer::Remote* NetPeer::findReady(uint64_t guid) const
{
    for (Remote* remote : remotes_)
        if (remote->state == Remote::Ready && remote->guid == guid)
            return remote;
    return nullptr;
}

NetPeer::Remote* NetPeer::addRemote(ENetPeer* peer)
{
    auto* remote = new Remote;
    remote->peer = peer;
    remote->connection = nextConnection_++;
    if (nextConnection_ == 0)
        nextConnection_ = 1;
    peer->data = remote;
    remotes_.push_back(remote);
    return remote;
}

uint32_t NetPeer::readyCount() const
{
    uint32_t count = 0;
    for (const Remote* remote : remotes_)
        count += remote->state == Remote::Ready ? 1 : 0;
    return count;
}

void NetPeer::closeConnection(uint64_t guid, bool notify, uint32_t connection)
{
    std::lock_guard lock(mutex_);
    Remote* remote = findReady(guid);
    if (remote == nullptr || (connection != 0 && remote->connection != connection))
        return;
    if (notify) {
        // Nothing is reported locally: the caller chose to go. The goodbye goes behind what was
        // queued, as a kick's reason sent just before it.
        setState(*remote, Remote::Closing);
        startDeadline(*remote);
        goodbyeAfterQueued(remote->peer);
        return;
    }
    drop(remote);
}

void NetPeer::shutDown(uint32_t blockMs)
{
    std::lock_guard lock(mutex_);
    if (host_ == nullptr)
        return;
    // Later: what is queued goes out before the goodbye, for half the time given.
    for (Remote* remote : remotes_)
        goodbyeAfterQueued(remote->peer);
    const auto start = SteadyClock::now();
    awaitGoodbyes(start + std::chrono::milliseconds(blockMs / 2));
    // Then what is still queued is dropped and the goodbye leaves at once: a system that never
    // hears it keeps this one connected, and refuses its identity when it comes back.
    for (Remote* remote : remotes_)
        enet_peer_disconnect(remote->peer, GoodbyeData);
    enet_host_flush(host_);
    letGoOfRefused();
    awaitGoodbyes(start + std::chrono::milliseconds(blockMs));
    destroyHost();
}

void NetPeer::awaitGoodbyes(SteadyClock::time_point end)
{
    ENetEvent event;
    while (!remotes_.empty() && SteadyClock::now() < end) {
        const int result = enet_host_service(host_, &event, 10);
        if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        else if (result > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer->data != nullptr)
            release(static_cast<Remote*>(event.peer->data));
        letGoOfRefused();
        // A read the system refused ends that service alone; the others still say goodbye.
        if (result < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void NetPeer::destroyHost()
{
    // Nothing more is sent: a later host may get the same descriptor.
    if (host_ != nullptr)
        takeRefusedSends(host_->socket);
    for (Remote* remote : remotes_) {
        letGoOfAcceptance(*remote);
        remote->peer->data = nullptr;
        delete remote;
    }
    remotes_.clear();
    pending_.clear();
    if (host_ != nullptr && !freeSlots_.empty())
        host_->peerCount = HostSlots;
    if (host_ != nullptr)
        enet_host_destroy(host_);
    host_ = nullptr;
    if (password_.getData() != nullptr)
        sodium_memzero(password_.getData(), password_.length());
    password_ = String();
    unanswered_ = UnansweredRequests();
    admission_.reset();
    freeSlots_.clear();
    takenAt_.clear();
    handshakes_.clear();
}

bool NetPeer::getStatistics(uint32_t index, String& text) const
{
    std::lock_guard lock(mutex_);
    uint32_t seen = 0;
    for (const Remote* remote : remotes_) {
        if (remote->state != Remote::Ready || seen++ != index)
            continue;
        const ENetPeer* peer = remote->peer;
        text = String("Connection ", String(index), " to ", addressText(peer->address), "\n");
        text += String("Round-trip time (ms): ", String(peer->roundTripTime), "\n");
        text += String("Packets sent: ", String(peer->packetsSent), "\n");
        text += String("Packets lost: ", String(peer->packetsLost), "\n");
        text += String("Bytes sent: ", String(static_cast<unsigned long>(peer->outgoingDataTotal)),
                       "\nBytes received: ", String(static_cast<unsigned long>(peer->incomingDataTotal)), "\n");
        return true;
    }
    return false;
}

} // namespace qalder
