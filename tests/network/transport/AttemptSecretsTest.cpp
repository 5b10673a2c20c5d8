#include "network/transport/AttemptSecrets.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qalder {
namespace {

/// The present attempt's answer: its commitment, and the secret it shows.
HandshakeAnswer answerOf(AttemptSecrets& secrets)
{
    HandshakeAnswer answer;
    secrets.answer(answer);
    return answer;
}

// Each attempt commits to a secret of its own; the next shows it only when the host may hold
// the attempt: it answered and was not refused. One that never answered, or that was refused,
// leaves the secret shown to the one before it.
TEST(AttemptSecrets, ARetryShowsTheSecretOfTheLastAttemptAHostMayHold)
{
    AttemptSecrets secrets;
    secrets.start();
    const HandshakeAnswer first = answerOf(secrets);
    EXPECT_FALSE(first.shown);

    // Answered, its acceptance lost: the retry shows its secret.
    secrets.start();
    const HandshakeAnswer second = answerOf(secrets);
    ASSERT_TRUE(second.shown);
    EXPECT_TRUE(opens(*second.shown, first.commitment));
    EXPECT_NE(second.commitment, first.commitment);

    // Refused: the host holds nothing of the second, so the third shows what the second showed.
    secrets.refused();
    secrets.start();
    const HandshakeAnswer third = answerOf(secrets);
    EXPECT_EQ(third.shown, second.shown);

    // Never answered (its host did not challenge it): the fifth shows the third's secret.
    secrets.start();
    secrets.start();
    const HandshakeAnswer fifth = answerOf(secrets);
    ASSERT_TRUE(fifth.shown);
    EXPECT_TRUE(opens(*fifth.shown, third.commitment));
}

} // namespace
} // namespace qalder
