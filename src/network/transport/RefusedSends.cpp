#include "network/transport/RefusedSends.h"

#include <enet/enet.h>

#include <algorithm>
#include <cerrno>

#include <dlfcn.h>

namespace qalder {

namespace {

thread_local std::vector<RefusedSend> refused;

using SocketSend = int (*)(ENetSocket, const ENetAddress*, const ENetBuffer*, size_t);

SocketSend librarySend()
{
    static const auto send = reinterpret_cast<SocketSend>(dlsym(RTLD_NEXT, "enet_socket_send"));
    return send;
}

// Failures of the machine, not of one address: the datagram is lost, as on a full queue.
bool passing(int error)
{
    return error == ENOBUFS || error == ENOMEM || error == EINTR || error == EAGAIN;
}

} // namespace

std::vector<RefusedSend> takeRefusedSends(int socket)
{
    std::vector<RefusedSend> taken;
    if (refused.empty())
        return taken;
    const auto of = std::stable_partition(refused.begin(), refused.end(),
                                          [socket](const RefusedSend& send) { return send.socket != socket; });
    taken.assign(of, refused.end());
    refused.erase(of, refused.end());
    return taken;
}

} // namespace qalder

// ENet's own send, which the library calls for every datagram, wrapped: a send the system refuses
// is reported as sent (the datagram lost) instead of failing the whole service, and noted for
// the peer layer.
extern "C" __attribute__((visibility("default"))) int enet_socket_send(ENetSocket socket, const ENetAddress* address,
                                                                       const ENetBuffer* buffers, size_t bufferCount)
{
    const qalder::SocketSend send = qalder::librarySend();
    if (send == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int sent = send(socket, address, buffers, bufferCount);
    if (sent >= 0)
        return sent;
    const int error = errno;
    if (address != nullptr && !qalder::passing(error) && qalder::refused.size() < qalder::MaxRefusedSends)
        qalder::refused.push_back({socket, address, address->host, address->port, error});
    return 0;
}
