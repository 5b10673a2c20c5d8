#pragma once

#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "network/NetScriptHost.h"
#include "network/transport/NetPeer.h"
#include "network/transport/WarningLimiter.h"

#include <cstdint>

namespace qalder::Network {

/// A remote system as scripts see it ("PeerID"): one per GUID while its connection lasts; the
/// network peer lets go of it when the connection is gone, so a system that reconnects gets a
/// new record without a user reference.
class PeerID : public qRefBase
{
public:
    /// Script thread: keeps the handle, taking over the reference passed with it, and
    /// releases the one held before.
    virtual void set_userRef(asIScriptObject* reference) = 0;
    /// Script thread: the user reference with a reference added for the caller, or null.
    virtual asIScriptObject* get_userRef() const = 0;
    virtual uint64_t getGuid() const = 0;
    /// The peer layer's number of the connection it stands for: what is sent to it or closed
    /// through it never reaches a later connection of the same system.
    virtual uint32_t getConnection() const = 0;
};

/// The bound that the lines about one network peer's remote systems share, the peer's own and
/// those of the records it made, which may outlive it: however many systems come and go, the
/// log grows at a bounded rate. Script thread.
class RemoteLines final : public qRefBase
{
public:
    /// As many as the peer layer lets through of its own lines.
    static constexpr uint32_t Burst = NetPeer::RemoteLineBurst;
    static constexpr uint64_t IntervalMs = NetPeer::RemoteLineIntervalMs;

    RemoteLines() : limiter(Burst, IntervalMs, "remote systems") {}

    WarningLimiter limiter;
};

/// The only PeerID: the remote system's address as first seen, its GUID and the user
/// reference. Made and destroyed on the script thread.
class ASPeerID final : public PeerID
{
public:
    /// Its line on destruction goes through `lines`, which it keeps: it may outlive its peer.
    ASPeerID(const NetAddress& address, uint64_t guid, uint32_t connection, const SharedPtr<RemoteLines>& lines)
        : address_(address), guid_(guid), connection_(connection), lines_(lines)
    {
    }
    ~ASPeerID() override;
    ASPeerID(const ASPeerID&) = delete;
    ASPeerID& operator=(const ASPeerID&) = delete;

    void set_userRef(asIScriptObject* reference) override;
    asIScriptObject* get_userRef() const override;
    uint64_t getGuid() const override { return guid_; }
    uint32_t getConnection() const override { return connection_; }
    const NetAddress& getAddress() const { return address_; }

private:
    NetAddress address_;
    uint64_t guid_ = UnassignedNetGuid;
    uint32_t connection_ = 0;
    asIScriptObject* userRef_ = nullptr;
    SharedPtr<RemoteLines> lines_;
};

} // namespace qalder::Network
