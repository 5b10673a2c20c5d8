#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qalder {

/// One command of an ENet datagram, as far as a host weighs it before ENet reads it.
struct DatagramCommand
{
    /// ENet's command number, without its flags.
    uint8_t number = 0;
    /// Its sender sends it again until it is acknowledged.
    bool acknowledged = false;
    uint8_t channel = 0;
    uint16_t reliableSequence = 0;
};

/// What a host weighs of an ENet datagram addressed to a connection: its peer ID (without flags)
/// and the commands ENet would read in it, in order.
class DatagramCommands
{
public:
    /// Nothing for a datagram ENet reads no commands of for a connection, however short or odd:
    /// one addressed to no peer (a connect request) or compressed (the host has no compressor).
    static std::optional<DatagramCommands> read(const uint8_t* data, size_t size);

    uint16_t peerId() const { return peerId_; }
    /// The next command ENet would read; false past the last. It stops, as ENet does, at the
    /// first command it cannot read whole.
    bool next(DatagramCommand& command);

private:
    DatagramCommands(const uint8_t* data, size_t size, size_t at, uint16_t peerId);

    const uint8_t* data_;
    size_t size_;
    size_t at_;
    uint16_t peerId_;
};

} // namespace qalder
