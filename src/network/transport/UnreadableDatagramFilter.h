#pragma once

#include <cstddef>

namespace qalder {

/// The largest datagram a peer's socket takes in: ENet reads into a buffer of this size and
/// fails its whole service on a longer one.
constexpr size_t MaxReadableDatagram = 4096;

/// Has the system drop, before they reach `socket` (a UDP socket), the datagrams that ENet cannot
/// read and that end its reading for all behind them: empty ones, which ENet takes for "nothing
/// more to read", and those past MaxReadableDatagram, which it takes for an error of the socket.
/// False when the system refuses the filter.
bool dropUnreadableDatagrams(int socket);

} // namespace qalder
