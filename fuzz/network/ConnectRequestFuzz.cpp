// Datagrams as they reach a hosting peer's socket, weighed before ENet reads them.
#include "network/transport/ConnectRequest.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of the exact size, so that a read past the end is caught.
    const std::vector<uint8_t> datagram(data, data + size);
    static_cast<void>(qalder::connectRequestId(datagram.data(), datagram.size()));
    return 0;
}
