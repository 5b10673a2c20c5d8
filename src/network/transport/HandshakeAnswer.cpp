/*
 * Serialises and parses the handshake answer as a fixed layout: id byte, big-endian guid, then the
 * MAC, public key and signature arrays in that order. answerVersion sorts packets by size alone,
 * so a peer can tell the current layout from the former shorter one or an unknown one. RetryKey
 * wraps a libsodium Ed25519 key pair, and signedBy checks its signatures.
 */
#include "network/transport/HandshakeAnswer.h"

#include <sodium.h>

#include <algorithm>
#include <tuple>

namespace qalder {

// Ties the array sizes to libsodium's, so sign and verify never read or write past them.
static_assert(std::tuple_size_v<HandshakeAnswer::PublicKey> == crypto_sign_PUBLICKEYBYTES);
static_assert(std::tuple_size_v<HandshakeAnswer::Signature> == crypto_sign_BYTES);

std::vector<uint8_t> writeAnswer(const HandshakeAnswer& answer)
{
    // The id goes first; reserve then avoids regrowth for the Bytes that follow.
    std::vector<uint8_t> bytes{HandshakeAnswer::Id};
    bytes.reserve(HandshakeAnswer::Bytes);
    // Most significant byte first, which readAnswer reverses.
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(answer.guid >> shift));
    bytes.insert(bytes.end(), answer.mac.begin(), answer.mac.end());
    bytes.insert(bytes.end(), answer.key.begin(), answer.key.end());
    bytes.insert(bytes.end(), answer.signature.begin(), answer.signature.end());
    return bytes;
}

std::optional<HandshakeAnswer> readAnswer(const uint8_t* data, size_t size)
{
    // Only an exact size is accepted, so every field below is read in full.
    if (data == nullptr || size != HandshakeAnswer::Bytes || data[0] != HandshakeAnswer::Id)
        return std::nullopt;
    HandshakeAnswer answer;
    const uint8_t* at = data + 1;
    for (int i = 0; i < 8; ++i)
        answer.guid = (answer.guid << 8) | *at++;
    // Copies each array in declaration order and advances, mirroring writeAnswer's inserts.
    const auto take = [&at](auto& field) {
        std::copy_n(at, field.size(), field.begin());
        at += field.size();
    };
    take(answer.mac);
    take(answer.key);
    take(answer.signature);
    return answer;
}

std::optional<AnswerVersion> answerVersion(const uint8_t* data, size_t size)
{
    // E.g. 137 bytes gives This, 41 gives Former, 60 gives Other, and 40 gives nothing.
    if (data == nullptr || size < HandshakeAnswer::FormerBytes || data[0] != HandshakeAnswer::Id)
        return std::nullopt;
    if (size == HandshakeAnswer::Bytes)
        return AnswerVersion::This;
    return size == HandshakeAnswer::FormerBytes ? AnswerVersion::Former : AnswerVersion::Other;
}

RetryKey::RetryKey()
{
    static_assert(sizeof(secretKey_) == crypto_sign_SECRETKEYBYTES);
    // Fills both arrays; the secret key stays in this object until its destructor zeroes it.
    crypto_sign_keypair(publicKey_.data(), secretKey_.data());
}

RetryKey::~RetryKey()
{
    sodium_memzero(secretKey_.data(), secretKey_.size());
}

HandshakeAnswer::Signature RetryKey::sign(const uint8_t* nonce, size_t size) const
{
    HandshakeAnswer::Signature signature{};
    // A detached signature always has crypto_sign_BYTES bytes, so no length is asked back.
    crypto_sign_detached(signature.data(), nullptr, nonce, size, secretKey_.data());
    return signature;
}

bool signedBy(const HandshakeAnswer::Signature& signature, const uint8_t* nonce, size_t size,
              const HandshakeAnswer::PublicKey& key)
{
    // libsodium returns 0 only for a valid signature.
    return crypto_sign_verify_detached(signature.data(), nonce, size, key.data()) == 0;
}

} // namespace qalder
