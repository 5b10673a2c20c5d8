#pragma once

#include <cstdint>

namespace qalder::test {

/// While it lives, this process's sends to one IPv4 address and port fail as an outgoing
/// firewall rule makes them fail (EPERM), and every other send goes through: it stands in for
/// the system's sendmsg in this test program. One at a time.
class RefusedSendsTo
{
public:
    /// `host` in network byte order, `port` in host byte order.
    RefusedSendsTo(uint32_t host, uint16_t port);
    ~RefusedSendsTo();
    RefusedSendsTo(const RefusedSendsTo&) = delete;
    RefusedSendsTo& operator=(const RefusedSendsTo&) = delete;

    /// Sends refused so far.
    static uint64_t refused();
};

} // namespace qalder::test
