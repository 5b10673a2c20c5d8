#pragma once

#include "core/String.h"
#include "network/transport/AddressBudget.h"
#include "network/transport/UnansweredRequests.h"
#include "network/transport/WarningLimiter.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

struct _ENetEvent;
struct _ENetHost;
struct _ENetPeer;

namespace qalder {

class RetryKey;

/// First bytes of the packets a NetPeer hands out. Below NET_FIRST_USER_ID they are the
/// layer's own reports, made locally; from it on they are user messages from a remote system.
enum NetPacketId : uint8_t
{
    NET_CONNECTION_REQUEST_ACCEPTED = 16,
    NET_CONNECTION_ATTEMPT_FAILED = 17,
    NET_ALREADY_CONNECTED = 18,
    NET_NEW_INCOMING_CONNECTION = 19,
    NET_NO_FREE_INCOMING_CONNECTIONS = 20,
    NET_DISCONNECTION_NOTIFICATION = 21,
    NET_CONNECTION_LOST = 22,
    NET_INVALID_PASSWORD = 24,
    NET_FIRST_USER_ID = 191,
};

enum NetReliability : uint32_t
{
    NET_UNRELIABLE = 0,
    NET_UNRELIABLE_SEQUENCED = 1,
    NET_RELIABLE = 2,
    NET_RELIABLE_ORDERED = 3,
    NET_RELIABLE_SEQUENCED = 4,
    NET_UNRELIABLE_WITH_ACK_RECEIPT = 5,
    NET_RELIABLE_WITH_ACK_RECEIPT = 6,
    NET_RELIABLE_ORDERED_WITH_ACK_RECEIPT = 7,
};

enum NetPriority : uint32_t
{
    NET_IMMEDIATE_PRIORITY = 0,
    NET_HIGH_PRIORITY = 1,
    NET_MEDIUM_PRIORITY = 2,
    NET_LOW_PRIORITY = 3,
};

/// IPv4 host in network byte order and port in host byte order.
struct NetAddress
{
    uint32_t host = 0;
    uint16_t port = 0;
};

/// A remote system's identity, chosen at random by the system itself and exchanged in the
/// handshake; stays the same across its connections while its peer lives.
constexpr uint64_t UnassignedNetGuid = UINT64_MAX;

struct NetPacket
{
    uint64_t guid = UnassignedNetGuid;
    /// The connection it came through, numbered by the peer layer from 1 on: a system that
    /// connects again gets a new number with the same guid. 0 when it names none.
    uint32_t connection = 0;
    NetAddress address;
    std::vector<uint8_t> data;
};

/// One UDP endpoint over ENet that hosts or connects, with a handshake of its own: the host
/// sends a random nonce, the client answers HMAC-SHA256(password, nonce), so the password
/// never travels, and signs the nonce with a key of its own, so that its retry alone may
/// replace a connection whose acceptance was lost. It admits whoever knows the password: it
/// does not prove the host to the client, nor hide or protect what travels afterwards. Every member takes one lock,
/// since ENet hosts are not thread-safe: a receive thread may pump while another thread sends.
class NetPeer
{
public:
    /// ENet channels per connection; a send on a higher channel is refused.
    static constexpr uint32_t ChannelCount = 32;
    /// Largest packet sent or accepted.
    static constexpr size_t MaxPacketSize = 1u << 20;
    static constexpr uint32_t DefaultTimeoutMs = 10000;
    /// What one remote system's messages may take while they wait to be handled, here before a
    /// host's acceptance and above once accepted: their bytes, each with WaitingOverhead for its
    /// place on a list and its allocation.
    static constexpr size_t WaitingOverhead = 64;
    static constexpr size_t MaxWaitingMemory = 16 * MaxPacketSize;
    /// Lines about remote systems, all of them together: a burst, then one per interval.
    static constexpr uint32_t RemoteLineBurst = 20;
    static constexpr uint64_t RemoteLineIntervalMs = 1000;

    NetPeer();
    ~NetPeer();
    NetPeer(const NetPeer&) = delete;
    NetPeer& operator=(const NetPeer&) = delete;

    /// Listens on the port of every local address for up to maxConnections clients; an empty
    /// password admits everyone. Connections still in a handshake (ENet's or ours) have places
    /// of their own, some per address, and short deadlines; when the places run out the oldest
    /// gives way, so that those that never finish cannot keep one that does out. One whose
    /// address answered ENet's connect never gives way to requests that have not answered,
    /// whose source may be forged; those have every slot ENet allows beside the others and give
    /// way to each other, the most crowded address first. A client whose identity is already
    /// connected is refused, unless that connection has not acknowledged its acceptance and
    /// carried nothing and the client signed its challenge with that connection's retry key:
    /// then it is the retry of a client that gave up on the handshake, and replaces it. A client
    /// whose answer is of another version of the handshake is refused at once. Each address gets
    /// a few password attempts and then one a second. False with the reason in `error` (port in
    /// use, ...).
    bool startHost(uint16_t port, uint32_t maxConnections, const String& password, String& error);
    /// Starts a client on a free local port and connects to address:port, giving up after
    /// attempts * intervalMs without an answer. A handshake that runs out is given up with a
    /// goodbye, so that a host that accepted meanwhile lets it go; a later connect of this peer
    /// replaces the connection that a host still holds, its acceptance lost. False with the
    /// reason in `error`.
    bool connect(const String& address, uint16_t port, const String& password, uint32_t attempts, uint32_t intervalMs,
                 String& error);
    /// How long a connection may go unanswered before it counts as lost, for connections
    /// made from now on.
    void setTimeout(uint32_t milliseconds);
    /// Started and not shut down.
    bool isActive() const;
    /// Queues the bytes (their first byte at least NET_FIRST_USER_ID) for the system with the
    /// guid or, broadcast, for every connected system but that one. A `connection` other than
    /// 0 names the system only through that connection: a send does not reach a later one of
    /// the same guid, and a broadcast does. The receipt number, or 0 when nothing was queued
    /// (inactive, channel out of range, too large, no such system or connection).
    uint32_t send(const uint8_t* data, size_t size, NetPriority priority, NetReliability reliability, uint8_t channel,
                  uint64_t guid, bool broadcast, uint32_t connection = 0);
    /// Pumps the connection without waiting and hands out the next packet; false when none.
    bool receive(NetPacket& packet);
    /// Drops the connection to the system. With `notify`, what was queued for it goes first,
    /// unreliable messages too, and the goodbye once the system has read it; a system that does
    /// not take it all in a few seconds is dropped without it. A `connection` other than 0
    /// closes only that connection of the system.
    void closeConnection(uint64_t guid, bool notify, uint32_t connection = 0);
    /// Says goodbye to every connected system, waits up to blockMs for them to answer, and
    /// closes the socket. What is queued for them goes first while half the time lasts; then it
    /// is dropped, so that the goodbye leaves. Packets not yet handed out are dropped.
    void shutDown(uint32_t blockMs);
    /// A line on the index-th connected system; false when there is no such system.
    bool getStatistics(uint32_t index, String& text) const;
    uint64_t getGuid() const { return guid_; }
    /// The local port, 0 while inactive.
    uint16_t getPort() const;

private:
    struct Remote;
    /// A connect request let through to ENet, whose slot is known once ENet has read it.
    struct Admission
    {
        uint32_t slot = 0;
        UnansweredRequests::Request request;
    };

    /// ENet's intercept: weighs a datagram before ENet reads it.
    static int intercept(_ENetHost* host, _ENetEvent* event);
    /// Whether the datagram ENet has just received is left unread, as if lost, because all its
    /// reliable messages would wait too far behind a lost one and the socket's buffer is small.
    bool waitsTooFarBehind() const;
    /// Whether a connect request may have a slot, making room for it when needed.
    bool admit();
    /// The unanswered request that gives way to a new one from `host`, which has `fromHost`
    /// unanswered already: the oldest of that address once it has had the time to answer, when
    /// `addressFull`; otherwise the oldest of the address with the most, unless `host` has as many.
    std::optional<uint32_t> giveWay(uint32_t host, size_t fromHost, bool addressFull);
    /// Whether the slot still holds the unanswered request kept for it; forgets it when not.
    bool stillUnanswered(uint32_t slot);
    /// Notes the slot that ENet gave the last request let through.
    void settleAdmission();
    /// Reads every slot again, after ENet did what was not foreseen.
    void resynchronise(const Admission& admission);
    /// Lets go of unanswered requests past their deadline.
    void expireUnanswered(std::chrono::steady_clock::time_point now);
    void markFree(uint32_t slot, bool free);
    std::optional<uint32_t> lowestFree() const;
    uint32_t slotOf(const _ENetPeer* peer) const;
    /// Sheds the oldest other handshake whose address answered when the newcomer takes a place
    /// kept for requests that have not.
    void makeRoomForAnswered(const Remote& newcomer);
    /// Counts a connection shed before it finished its handshake; says so at a bounded rate.
    void shed(uint32_t host, uint16_t port);
    void logShed(std::chrono::steady_clock::time_point now);
    void sendChallenge(Remote& remote);
    bool createHost(const void* address, uint32_t peerCount, String& error);
    void pump();
    /// Reads whether the system granted the host's socket a small buffer.
    void readSocketBuffer();
    void onConnect(_ENetPeer* peer);
    void onReceive(_ENetPeer* peer, const uint8_t* data, size_t size);
    void onDisconnect(_ENetPeer* peer, uint32_t data);
    void onHandshake(Remote& remote, const uint8_t* data, size_t size);
    void report(const Remote& remote, uint8_t id);
    /// Tells the remote system why it is refused and says goodbye.
    void refuse(Remote& remote, uint8_t reason);
    /// How long a handshake may wait for the other side.
    uint32_t handshakeMs() const;
    void startDeadline(Remote& remote) const;
    /// Drops the handshakes and goodbyes whose deadline has passed.
    void expireHandshakes();
    /// Lets go at once of the peers the system refused to send to since the last call (each a
    /// lost connection or attempt to the script, a rate-bounded line to the log), instead of
    /// sending to them again until their time-out.
    void letGoOfRefused();
    /// Forgets the remote system and frees its slot at once, without a word to it.
    void drop(Remote* remote);
    /// Forgets the remote system whose slot ENet let go.
    void release(Remote* remote);
    /// Moves the remote system on, keeping its address's count of handshakes.
    void setState(Remote& remote, int state);
    void sendRaw(_ENetPeer* peer, const std::vector<uint8_t>& bytes);
    /// Accepts the remote system, holding the acceptance until the system acknowledges it.
    void sendAcceptance(Remote& remote);
    void letGoOfAcceptance(Remote& remote);
    /// Whether the connection may be one its client gave up on: accepted, but the acceptance not
    /// acknowledged and nothing received since.
    bool abandoned(Remote& remote);
    /// The connected systems that may have been given up on.
    uint32_t abandonableCount();
    Remote* findReady(uint64_t guid) const;
    /// A record for the ENet peer, with the next connection number, on the list.
    Remote* addRemote(_ENetPeer* peer);
    uint32_t readyCount() const;
    /// Services the host until every remote has gone or the time is up.
    void awaitGoodbyes(std::chrono::steady_clock::time_point end);
    void destroyHost();

    mutable std::mutex mutex_;
    _ENetHost* host_ = nullptr;
    std::vector<Remote*> remotes_;
    std::deque<NetPacket> pending_;
    String password_;
    uint32_t maxConnections_ = 0;
    uint32_t nextReceipt_ = 1;
    /// The number the next connection gets; never 0.
    uint32_t nextConnection_ = 1;
    uint32_t timeoutMs_ = DefaultTimeoutMs;
    uint64_t guid_ = UnassignedNetGuid;
    /// Slots a host lets unanswered requests have at once.
    uint32_t unansweredPlaces_ = 0;
    UnansweredRequests unanswered_;
    /// The last request let through, until ENet gave it a slot.
    std::optional<Admission> admission_;
    /// One bit per slot, set while ENet has it free: ENet gives a request the lowest.
    std::vector<uint64_t> freeSlots_;
    /// When each slot was taken, for which handshake goes first.
    std::vector<std::chrono::steady_clock::time_point> takenAt_;
    /// Handshakes per address among the remote systems (answered ENet's connect, not accepted).
    std::unordered_map<uint32_t, uint32_t> handshakes_;
    /// When the present pump started: a request taken since has not had the time to answer.
    std::chrono::steady_clock::time_point pumpStart_{};
    /// Whether the system granted the host's socket a small buffer, and when that was read.
    bool smallSocketBuffer_ = false;
    std::chrono::steady_clock::time_point socketBufferReadAt_{};
    /// Bounds the lines of every remote system together.
    WarningLimiter warnings_;
    /// Password attempts per address.
    AddressBudget passwordAttempts_;
    /// Made with the guid and kept as long.
    std::unique_ptr<RetryKey> retryKey_;
    uint64_t shedCount_ = 0;
    NetAddress lastShed_;
    std::chrono::steady_clock::time_point nextShedLine_{};
};

} // namespace qalder
