#include "network/transport/AttemptSecrets.h"

#include <sodium.h>

namespace qalder {

AttemptSecrets::~AttemptSecrets()
{
    for (std::optional<Attempt>* attempt : {&present_, &held_})
        if (*attempt)
            sodium_memzero((*attempt)->secret.data(), (*attempt)->secret.size());
}

void AttemptSecrets::start()
{
    // An attempt the host refused, or that never answered, left nothing there: the one
    // before it may still be held.
    if (present_ && present_->answered && !present_->refused)
        held_ = present_;
    present_ = Attempt{};
    randombytes_buf(present_->secret.data(), present_->secret.size());
}

void AttemptSecrets::answer(HandshakeAnswer& answer)
{
    if (!present_)
        return;
    present_->answered = true;
    answer.commitment = commitmentTo(present_->secret);
    answer.shown.reset();
    if (held_)
        answer.shown = held_->secret;
}

void AttemptSecrets::refused()
{
    if (present_)
        present_->refused = true;
}

} // namespace qalder
