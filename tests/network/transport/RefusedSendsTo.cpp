/*
 * Replaces the process's sendmsg so tests can make sends to one IPv4 address fail. While a
 * RefusedSendsTo lives, its packed address sits in a shared atomic. Each send whose sockaddr_in
 * packs to that value fails with EPERM and bumps a counter that refused() reads. Every other send
 * goes to the next sendmsg in symbol lookup order.
 */
#include "tests/network/transport/RefusedSendsTo.h"

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qalder::test {

namespace {

// The refused address as (host << 16 | port); 0 while none is.
std::atomic<uint64_t> refusedAddress{0};
std::atomic<uint64_t> refusedCount{0};

uint64_t packed(uint32_t host, uint16_t port)
{
    // The 32-bit host sits above the 16-bit port, so they never overlap: host 1, port 2 packs to
    // 0x10002.
    return uint64_t{host} << 16 | port;
}

} // namespace

RefusedSendsTo::RefusedSendsTo(uint32_t host, uint16_t port)
{
    refusedAddress.store(packed(host, port));
}

RefusedSendsTo::~RefusedSendsTo()
{
    refusedAddress.store(0);
}

uint64_t RefusedSendsTo::refused()
{
    return refusedCount.load();
}

} // namespace qalder::test

extern "C" ssize_t sendmsg(int socket, const msghdr* message, int flags)
{
    using Send = ssize_t (*)(int, const msghdr*, int);
    // This is resolved once, on the first call, and then reused; RTLD_NEXT skips this definition
    // and finds the system's.
    static const auto system = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "sendmsg"));
    const uint64_t refused = qalder::test::refusedAddress.load();
    if (refused != 0 && message != nullptr && message->msg_name != nullptr &&
        message->msg_namelen >= sizeof(sockaddr_in)) {
        const auto* to = static_cast<const sockaddr_in*>(message->msg_name);
        // The destination port is turned to host order with ntohs so it matches the constructor's
        // port, while the address stays in network order on both sides.
        if (to->sin_family == AF_INET && qalder::test::packed(to->sin_addr.s_addr, ntohs(to->sin_port)) == refused) {
            qalder::test::refusedCount.fetch_add(1);
            errno = EPERM;
            return -1;
        }
    }
    return system(socket, message, flags);
}
