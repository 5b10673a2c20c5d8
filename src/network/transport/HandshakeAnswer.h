#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qalder {

/// A client's answer to a host's challenge: who it is, its proof of the password, and its
/// retry key with a signature of the challenge's nonce. A client that tries again after its
/// acceptance was lost proves with the signature that it made the connection the host still
/// holds: the signature covers the nonce of its own connection alone, so someone who copies
/// an answer it saw cannot use it on a connection of its own.
struct HandshakeAnswer
{
    static constexpr uint8_t Id = 121;
    using Mac = std::array<uint8_t, 32>;
    /// Ed25519.
    using PublicKey = std::array<uint8_t, 32>;
    using Signature = std::array<uint8_t, 64>;
    /// Id, identity, proof, key and signature.
    static constexpr size_t Bytes = 1 + 8 + 32 + 32 + 64;
    /// Id, identity and proof: the answer of peers from before the retry key, and what every
    /// version of it begins with.
    static constexpr size_t FormerBytes = 1 + 8 + 32;

    uint64_t guid = 0;
    Mac mac{};
    PublicKey key{};
    Signature signature{};
};

std::vector<uint8_t> writeAnswer(const HandshakeAnswer& answer);
/// The answer in the packet, or nothing when it is not of the size or has another id.
std::optional<HandshakeAnswer> readAnswer(const uint8_t* data, size_t size);

/// Which version of the handshake an answer speaks, told by its size.
enum class AnswerVersion
{
    This,   ///< the one readAnswer reads
    Former, ///< of peers from before the retry key, which know no refusal of a version
    Other,  ///< one this peer does not know
};
/// Nothing when the packet is no answer: another id, or too short to be one of any version.
std::optional<AnswerVersion> answerVersion(const uint8_t* data, size_t size);

/// A peer's signing key for its retries, made once with its identity and kept while it lives.
class RetryKey
{
public:
    /// A new key pair; the network libraries must be initialised.
    RetryKey();
    ~RetryKey();
    RetryKey(const RetryKey&) = delete;
    RetryKey& operator=(const RetryKey&) = delete;

    const HandshakeAnswer::PublicKey& publicKey() const { return publicKey_; }
    HandshakeAnswer::Signature sign(const uint8_t* nonce, size_t size) const;

private:
    HandshakeAnswer::PublicKey publicKey_{};
    /// Ed25519's, which holds the public key too.
    std::array<uint8_t, 64> secretKey_{};
};

/// Whether the signature is the key's over the nonce.
bool signedBy(const HandshakeAnswer::Signature& signature, const uint8_t* nonce, size_t size,
              const HandshakeAnswer::PublicKey& key);

} // namespace qalder
