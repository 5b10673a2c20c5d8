// Game side of the renderer: the collectors of a frame's views, which the view records name by
// id so the render job never reaches game-side collection state.

#pragma once

#include "core/ScratchHeap.h"

#include <cstdint>

namespace qalder {

class Collector;

/// Adds the collector to the views of the allocator's current frame and returns its id there.
/// Any thread: pool workers make shadow views while collecting. The table is dropped with the
/// frame's releases.
uint32_t addFrameView(ScratchAllocator* allocator, Collector* collector);
/// The collector of the view id in the allocator's current frame; fatal "Array index out of
/// range!" for an id the frame never gave.
Collector& frameView(ScratchAllocator* allocator, uint32_t id);

} // namespace qalder
