#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qalder {

/// A client's answer to a host's challenge: who it is, its proof of the password, and a
/// commitment to a secret made for this attempt. A retry shows the secret of the attempt it
/// replaces, which the host holds only the commitment of: someone who saw the first answer
/// cannot show it, and a secret shown once has no connection left to open.
struct HandshakeAnswer
{
    static constexpr uint8_t Id = 121;
    static constexpr size_t SecretBytes = 32;
    using Mac = std::array<uint8_t, 32>;
    using Secret = std::array<uint8_t, SecretBytes>;
    using Commitment = std::array<uint8_t, 32>;
    /// Id, identity, proof and commitment; then the secret shown, when one is.
    static constexpr size_t ShortBytes = 1 + 8 + 32 + 32;
    static constexpr size_t LongBytes = ShortBytes + SecretBytes;

    uint64_t guid = 0;
    Mac mac{};
    Commitment commitment{};
    std::optional<Secret> shown;
};

std::vector<uint8_t> writeAnswer(const HandshakeAnswer& answer);
/// The answer in the packet, or nothing when it is not one of the two sizes or another id.
std::optional<HandshakeAnswer> readAnswer(const uint8_t* data, size_t size);
/// The one-way commitment to a secret (BLAKE2b, 32 bytes).
HandshakeAnswer::Commitment commitmentTo(const HandshakeAnswer::Secret& secret);
/// Whether the secret is the one committed to, compared in constant time.
bool opens(const HandshakeAnswer::Secret& secret, const HandshakeAnswer::Commitment& commitment);

} // namespace qalder
