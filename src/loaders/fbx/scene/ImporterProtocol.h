#pragma once

#include "platform/os/Heap.h"

#include <cstdint>

#include <fcntl.h>

/// How the game and its importer process (QalderImporter) talk. The game starts the importer
/// with the address-space limit in bytes as its one argument and a socket as descriptor
/// CHANNEL_FD. Then, one load after the other, it sends a request (u64 file size, u32 time limit
/// in milliseconds, u64 address space in bytes for this import within that limit, then one byte
/// that carries the open file's descriptor, which the importer reads from its start) and the
/// importer answers with u8 Reply and u64 size: a scene as one byte that carries a memory file of
/// that size, sealed with ANSWER_SEALS, which holds it in ImportedSceneFormat.h's form; a scene of
/// at most SMALL_SCENE_BYTES as that many bytes of the same form; a refusal as that many bytes of
/// the reason assimp gave.
namespace qalder::fbx::importer_protocol {

inline constexpr int CHANNEL_FD = 3;

enum Reply : uint8_t
{
    SCENE = 0,
    REFUSED = 1,
    SCENE_BYTES = 2,
};

/// The largest scene sent through the channel rather than in a memory file: the largest block the
/// game's heap gives and keeps from one load to the next, less the block's own bookkeeping. A
/// memory file's pages are new for every load, each costing about what a page fault does; a scene
/// copied into a block the heap kept costs a fraction of that. A larger block would be a mapping
/// new for every load as well, and the memory file then costs less than the copy into it. An
/// importer's first scene goes in a memory file whatever its size: no block is kept for it yet.
inline constexpr uint64_t SMALL_SCENE_BYTES = HeapLargestBlock - 4096;

/// The seals on a scene's memory file: its size and bytes stay as they were checked while the
/// game reads them in place.
inline constexpr int ANSWER_SEALS = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

/// The importer's exit status when an allocation fails: it went past its address-space limit.
inline constexpr int OUT_OF_MEMORY_EXIT = 97;

} // namespace qalder::fbx::importer_protocol
