#pragma once

#include "tests/support/FreeUdpPort.h"
#include "tests/support/QalderProcess.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace qalder::test {

/// A game that hosts on a loopback UDP port, and the port.
struct HostingGame
{
    uint16_t port = 0;
    std::unique_ptr<QalderProcess> process;
};

/// Writes the game for a free port (`write(port)`), starts the one in `folder` (with the
/// variables of `environment` set) and waits until its log holds `hosting`. Another program may take the port between
/// choosing and binding it: when the game says it cannot host there, it is ended and all starts again on another port.
/// A test failure and no process when the game neither hosts nor says why in time.
HostingGame startHostingGame(const std::function<void(uint16_t)>& write, const std::filesystem::path& folder,
                             const std::string& hosting, const QalderProcess::Environment& environment = {},
                             const std::function<uint16_t()>& choosePort = freeUdpPort);

/// The first lines of a client game's connection-state handler (`s` the state; `peer` and `game`
/// its globals): a busy machine may keep the host from completing the handshake in its time, and
/// that attempt is made again with `connectCall`; the game quits when it cannot connect at all.
std::string connectAgainWhenTheHandshakeRunsOut(const std::string& connectCall);

} // namespace qalder::test
