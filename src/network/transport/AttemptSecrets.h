#pragma once

#include "network/transport/HandshakeAnswer.h"

#include <optional>

namespace qalder {

/// A client's secrets across its attempts to connect: each attempt commits to a fresh one, and
/// shows the secret of the last attempt that a host may still hold (it answered and was not
/// refused), so that the host lets this client alone replace that connection.
class AttemptSecrets
{
public:
    AttemptSecrets() = default;
    ~AttemptSecrets();
    AttemptSecrets(const AttemptSecrets&) = delete;
    AttemptSecrets& operator=(const AttemptSecrets&) = delete;

    /// A new attempt, with a fresh secret.
    void start();
    /// The answer's commitment and secret shown for the present attempt, which has answered.
    void answer(HandshakeAnswer& answer);
    /// The host refused the present attempt: it holds nothing of it.
    void refused();

private:
    struct Attempt
    {
        HandshakeAnswer::Secret secret{};
        bool answered = false;
        bool refused = false;
    };

    std::optional<Attempt> present_;
    /// The last attempt a host may hold.
    std::optional<Attempt> held_;
};

} // namespace qalder
