// Game side of the renderer: state kept beside a frame's records, found by the frame's scratch
// heap and its id there.

#pragma once

#include "core/ScratchHeap.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace qalder {

/// One frame of one renderer: its scratch heap and the frame's id in it.
using FrameKey = std::pair<const ScratchHeap*, uint64_t>;

inline FrameKey frameKeyOf(const ScratchAllocator* allocator)
{
    return {allocator->getHeap(), allocator->getFrameId()};
}

/// Values by frame behind one lock; each kind of per-frame state keeps one for every frame.
template <class Value> struct FrameRegistry
{
    std::mutex mutex;
    std::map<FrameKey, Value> frames;
};

} // namespace qalder
