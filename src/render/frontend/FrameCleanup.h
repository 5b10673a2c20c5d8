// Game side of the renderer: the frame's owner runs these releases on the game thread; collection
// registers them from the game job and pool workers.

#pragma once

#include "core/ScratchHeap.h"

namespace qalder {

// Frame records live in scratch memory whose frame is released whole, so no destructor of
// theirs runs. The few that hold strong references (pending surfaces and shadow maps, window
// handles, copied picks) register a release here, and the frame's owner runs the releases
// before it lets the frame go.

/// A release to run on the record when its frame is dropped.
using FrameRelease = void (*)(void* record);

/// Registers the release of record under the allocator's current frame. Any thread: pool
/// workers register during a parallel collection.
void addFrameRelease(ScratchAllocator* allocator, FrameRelease release, void* record);
/// Runs, newest first, and forgets every release registered under the allocator's current
/// frame. The frame's owner calls it before releasing or renewing the frame, on one thread,
/// while nothing else registers for that frame.
void runFrameReleases(ScratchAllocator* allocator);

} // namespace qalder
