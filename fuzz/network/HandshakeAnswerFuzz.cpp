// A client's answer to a host's challenge, as a host's handshake reads it and tells its version.
#include "network/transport/HandshakeAnswer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of the exact size, so that a read past the end is caught.
    const std::vector<uint8_t> packet(data, data + size);
    const std::optional<qalder::HandshakeAnswer> answer = qalder::readAnswer(packet.data(), packet.size());
    // What is read is what was sent: written again, it is the same bytes.
    if (answer && qalder::writeAnswer(*answer) != packet)
        std::abort();
    // The version told by the size is this one exactly when the answer is read.
    const std::optional<qalder::AnswerVersion> version = qalder::answerVersion(packet.data(), packet.size());
    if (answer.has_value() != (version == qalder::AnswerVersion::This))
        std::abort();
    return 0;
}
