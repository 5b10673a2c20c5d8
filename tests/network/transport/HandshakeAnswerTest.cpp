#include "network/transport/HandshakeAnswer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qalder {
namespace {

TEST(HandshakeAnswer, ReadsTheTwoSizesItWritesAndNothingElse)
{
    HandshakeAnswer answer;
    answer.guid = 0x0123456789ABCDEF;
    answer.mac.fill(1);
    answer.commitment.fill(2);
    const std::vector<uint8_t> first = writeAnswer(answer);
    answer.shown.emplace();
    answer.shown->fill(3);
    const std::vector<uint8_t> retry = writeAnswer(answer);
    ASSERT_EQ(first.size(), HandshakeAnswer::ShortBytes);
    ASSERT_EQ(retry.size(), HandshakeAnswer::LongBytes);

    const std::optional<HandshakeAnswer> read = readAnswer(retry.data(), retry.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->guid, answer.guid);
    EXPECT_EQ(read->mac, answer.mac);
    EXPECT_EQ(read->commitment, answer.commitment);
    EXPECT_EQ(read->shown, answer.shown);
    const std::optional<HandshakeAnswer> readFirst = readAnswer(first.data(), first.size());
    ASSERT_TRUE(readFirst);
    EXPECT_FALSE(readFirst->shown);

    // One byte short or over either size, another id, or nothing: not an answer.
    for (const size_t size : {size_t{0}, size_t{1}, first.size() - 1, first.size() + 1, retry.size() - 1})
        EXPECT_FALSE(readAnswer(retry.data(), size)) << size;
    std::vector<uint8_t> longer = retry;
    longer.push_back(0);
    EXPECT_FALSE(readAnswer(longer.data(), longer.size()));
    std::vector<uint8_t> otherId = first;
    otherId[0] = HandshakeAnswer::Id - 1;
    EXPECT_FALSE(readAnswer(otherId.data(), otherId.size()));
    EXPECT_FALSE(readAnswer(nullptr, first.size()));
}

TEST(HandshakeAnswer, ASecretOpensItsOwnCommitmentAlone)
{
    HandshakeAnswer::Secret secret{};
    secret.fill(7);
    HandshakeAnswer::Secret other = secret;
    other[31] ^= 1;
    const HandshakeAnswer::Commitment commitment = commitmentTo(secret);
    EXPECT_TRUE(opens(secret, commitment));
    EXPECT_FALSE(opens(other, commitment));
    // The commitment does not show the secret.
    EXPECT_NE(std::vector<uint8_t>(commitment.begin(), commitment.end()),
              std::vector<uint8_t>(secret.begin(), secret.end()));
}

} // namespace
} // namespace qalder
