/*
 * Checks the handshake answer's encoding and its retry signature. An answer from writeAnswer reads
 * back field for field, while readAnswer refuses any other length, another first byte or a null
 * buffer. Once the first byte is the answer's id, answerVersion sorts a buffer by its length
 * alone: FormerBytes is Former, Bytes is This, any other length from FormerBytes up is Other, and
 * anything shorter is none. A RetryKey's signature passes signedBy only with the nonce it signed,
 * that key's public key and the signature unaltered.
 */
#include "network/transport/HandshakeAnswer.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace qalder {
namespace {

TEST(HandshakeAnswer, ReadsWhatItWritesAndNothingElse)
{
    HandshakeAnswer answer;
    // Each field gets its own fill value, so reading two fields into each other's places would
    // fail one of the equalities below.
    answer.guid = 0x0123456789ABCDEF;
    answer.mac.fill(1);
    answer.key.fill(2);
    answer.signature.fill(3);
    const std::vector<uint8_t> bytes = writeAnswer(answer);
    ASSERT_EQ(bytes.size(), HandshakeAnswer::Bytes);

    const std::optional<HandshakeAnswer> read = readAnswer(bytes.data(), bytes.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->guid, answer.guid);
    EXPECT_EQ(read->mac, answer.mac);
    EXPECT_EQ(read->key, answer.key);
    EXPECT_EQ(read->signature, answer.signature);

    // A byte short or over, another id, or nothing: not an answer.
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(readAnswer(longer.data(), longer.size()));
    for (const size_t size : {size_t{0}, size_t{1}, bytes.size() - 1})
        EXPECT_FALSE(readAnswer(bytes.data(), size)) << size;
    std::vector<uint8_t> otherId = bytes;
    // Id - 1 differs from Id whatever its value, so only the first byte changes.
    otherId[0] = HandshakeAnswer::Id - 1;
    EXPECT_FALSE(readAnswer(otherId.data(), otherId.size()));
    EXPECT_FALSE(readAnswer(nullptr, bytes.size()));
}

TEST(HandshakeAnswer, AnAnswersVersionIsToldByItsSize)
{
    struct Case
    {
        size_t size;
        std::optional<AnswerVersion> version;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {1, std::nullopt},
        {HandshakeAnswer::FormerBytes - 1, std::nullopt},
        {HandshakeAnswer::FormerBytes, AnswerVersion::Former},
        {HandshakeAnswer::FormerBytes + 1, AnswerVersion::Other},
        {HandshakeAnswer::Bytes - 1, AnswerVersion::Other},
        {HandshakeAnswer::Bytes, AnswerVersion::This},
        {HandshakeAnswer::Bytes + 1, AnswerVersion::Other},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.size, 0);
        // An empty buffer has no first byte to set; it must be refused by its length alone.
        if (!bytes.empty())
            bytes[0] = HandshakeAnswer::Id;
        EXPECT_EQ(answerVersion(bytes.data(), bytes.size()), c.version) << c.size;
        // Another id is no answer of any size.
        if (!bytes.empty()) {
            bytes[0] = HandshakeAnswer::Id + 1;
            EXPECT_EQ(answerVersion(bytes.data(), bytes.size()), std::nullopt) << c.size;
        }
    }
    EXPECT_EQ(answerVersion(nullptr, HandshakeAnswer::Bytes), std::nullopt);
}

// What a retry shows is good for the nonce it signed, under the key that signed it, alone.
TEST(HandshakeAnswer, ASignatureHoldsForItsOwnNonceAndKeyAlone)
{
    // libsodium must be initialised before its calls; a negative result means it failed.
    ASSERT_GE(sodium_init(), 0);
    const RetryKey key;
    const RetryKey otherKey;
    std::vector<uint8_t> nonce(32, 7);
    std::vector<uint8_t> otherNonce = nonce;
    // Flipping the lowest bit of the last byte leaves a nonce one bit away from the signed one.
    otherNonce[31] ^= 1;
    const HandshakeAnswer::Signature signature = key.sign(nonce.data(), nonce.size());
    EXPECT_TRUE(signedBy(signature, nonce.data(), nonce.size(), key.publicKey()));
    EXPECT_FALSE(signedBy(signature, otherNonce.data(), otherNonce.size(), key.publicKey()));
    EXPECT_FALSE(signedBy(signature, nonce.data(), nonce.size(), otherKey.publicKey()));
    HandshakeAnswer::Signature altered = signature;
    altered[0] ^= 1;
    EXPECT_FALSE(signedBy(altered, nonce.data(), nonce.size(), key.publicKey()));
}

} // namespace
} // namespace qalder
