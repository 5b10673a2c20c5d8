#include "network/transport/UnreadableDatagramFilter.h"

#include <cstdint>

#include <linux/filter.h>
#include <netinet/udp.h>
#include <sys/socket.h>

namespace qalder {

bool dropUnreadableDatagrams(int socket)
{
    // The filter sees a datagram from its UDP header on: its length is the header's and the
    // payload's.
    constexpr uint32_t header = sizeof(udphdr);
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, header, 0, 2),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, header + MaxReadableDatagram, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, UINT32_MAX), // kept whole
        BPF_STMT(BPF_RET | BPF_K, 0),          // dropped
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof(code) / sizeof(code[0])), code};
    return ::setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) == 0;
}

} // namespace qalder
