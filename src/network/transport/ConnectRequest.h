#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qalder {

/// The connect ID (as it lies in the datagram) of an ENet datagram that asks for a new
/// connection as ENet takes it: addressed to no peer yet, not compressed, its first command a
/// whole connect for a channel count ENet accepts. Nothing for any other datagram, however
/// short or odd.
std::optional<uint32_t> connectRequestId(const uint8_t* data, size_t size);

} // namespace qalder
