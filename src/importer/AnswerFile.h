// The importer's answer of a scene: a memory file that the game maps read-only and reads in
// place, so that the scene is neither copied through the channel nor faulted in twice; a small
// scene goes through the channel.
#pragma once

#include "importer/ChannelTransfer.h"
#include "importer/SceneWriter.h"
#include "loaders/fbx/scene/ImporterProtocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qalder::importer {

/// A memory file written piece by piece, then sealed as the game requires
/// (importer_protocol::ANSWER_SEALS). Owns its descriptor.
class AnswerFile : public SceneSink
{
public:
    AnswerFile() : descriptor_(memfd_create("qalder-scene", MFD_CLOEXEC | MFD_ALLOW_SEALING)) {}
    ~AnswerFile() override
    {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    AnswerFile(const AnswerFile&) = delete;
    AnswerFile& operator=(const AnswerFile&) = delete;

    /// False when the file could not be made or written (errno says why).
    bool write(const void* data, size_t size) override
    {
        return descriptor_ >= 0 && transferAll(descriptor_, static_cast<const char*>(data), size, ::write);
    }
    /// How long a seal the system refuses for a page it holds is asked again, its own waits
    /// counted.
    static constexpr std::chrono::milliseconds SEAL_WAIT{1000};

    /// False when the file cannot be sealed (errno says why).
    bool seal()
    {
        if (descriptor_ < 0)
            return false;
        // The write seal is refused (EBUSY) while the system still holds a page of the file, as
        // reclaim or migration may for a moment past the system's own wait (about 0.15 s a try): a
        // load should not fail for that, so the seal is asked again, waiting longer each time,
        // until SEAL_WAIT has passed. The time is bounded, not the tries: the game's load waits
        // meanwhile, and every load behind it.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + SEAL_WAIT;
        for (Clock::duration wait = std::chrono::milliseconds(1);; wait *= 2) {
            if (fcntl(descriptor_, F_ADD_SEALS, fbx::importer_protocol::ANSWER_SEALS) == 0)
                return true;
            if (errno != EBUSY)
                return false;
            const Clock::duration left = end - Clock::now();
            if (left <= Clock::duration::zero()) {
                errno = EBUSY;
                return false;
            }
            std::this_thread::sleep_for(std::min(wait, left));
        }
    }
    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

/// A small scene's bytes, straight into the channel.
class ChannelSink : public SceneSink
{
public:
    bool write(const void* data, size_t size) override { return writeAll(data, size); }
};

} // namespace qalder::importer
