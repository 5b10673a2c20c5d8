// Datagrams to a connection as they reach a host's socket, weighed before ENet reads them.
#include "network/transport/DatagramCommands.h"

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of the exact size, so that a read past the end is caught.
    const std::vector<uint8_t> datagram(data, data + size);
    std::optional<qalder::DatagramCommands> commands = qalder::DatagramCommands::read(datagram.data(), datagram.size());
    if (!commands)
        return 0;
    if (commands->peerId() >= ENET_PROTOCOL_MAXIMUM_PEER_ID)
        std::abort();
    // Every command takes at least its header: more than that many is a reader that went round.
    size_t count = 0;
    qalder::DatagramCommand command;
    while (commands->next(command)) {
        if (command.number >= ENET_PROTOCOL_COMMAND_COUNT || ++count > size / sizeof(ENetProtocolCommandHeader))
            std::abort();
    }
    return 0;
}
