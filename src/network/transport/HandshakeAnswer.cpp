#include "network/transport/HandshakeAnswer.h"

#include <sodium.h>

#include <algorithm>

namespace qalder {

std::vector<uint8_t> writeAnswer(const HandshakeAnswer& answer)
{
    std::vector<uint8_t> bytes{HandshakeAnswer::Id};
    bytes.reserve(HandshakeAnswer::LongBytes);
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(answer.guid >> shift));
    bytes.insert(bytes.end(), answer.mac.begin(), answer.mac.end());
    bytes.insert(bytes.end(), answer.commitment.begin(), answer.commitment.end());
    if (answer.shown)
        bytes.insert(bytes.end(), answer.shown->begin(), answer.shown->end());
    return bytes;
}

std::optional<HandshakeAnswer> readAnswer(const uint8_t* data, size_t size)
{
    if (data == nullptr || (size != HandshakeAnswer::ShortBytes && size != HandshakeAnswer::LongBytes) ||
        data[0] != HandshakeAnswer::Id)
        return std::nullopt;
    HandshakeAnswer answer;
    const uint8_t* at = data + 1;
    for (int i = 0; i < 8; ++i)
        answer.guid = (answer.guid << 8) | *at++;
    std::copy_n(at, answer.mac.size(), answer.mac.begin());
    at += answer.mac.size();
    std::copy_n(at, answer.commitment.size(), answer.commitment.begin());
    at += answer.commitment.size();
    if (size == HandshakeAnswer::LongBytes) {
        answer.shown.emplace();
        std::copy_n(at, HandshakeAnswer::SecretBytes, answer.shown->begin());
    }
    return answer;
}

HandshakeAnswer::Commitment commitmentTo(const HandshakeAnswer::Secret& secret)
{
    HandshakeAnswer::Commitment commitment{};
    crypto_generichash(commitment.data(), commitment.size(), secret.data(), secret.size(), nullptr, 0);
    return commitment;
}

bool opens(const HandshakeAnswer::Secret& secret, const HandshakeAnswer::Commitment& commitment)
{
    const HandshakeAnswer::Commitment made = commitmentTo(secret);
    return crypto_verify_32(made.data(), commitment.data()) == 0;
}

} // namespace qalder
