#pragma once

#include <cstdint>

/// How the game and its importer process (QalderImporter) talk. The game starts the importer
/// with the address-space limit in bytes as its one argument and a socket as descriptor
/// CHANNEL_FD. Then, one load after the other, it sends a request (u64 file size, u32 time limit
/// in milliseconds, u64 address space in bytes for this import within that limit, u8 Source,
/// then the file's bytes or one byte that carries the open file's descriptor, which the importer
/// reads from its start) and the importer answers (u8 Reply, u64 size, then the scene in
/// ImportedSceneFormat.h's form or the reason assimp gave).
namespace qalder::fbx::importer_protocol {

inline constexpr int CHANNEL_FD = 3;

enum Source : uint8_t
{
    FILE_BYTES = 0,
    FILE_DESCRIPTOR = 1,
};

enum Reply : uint8_t
{
    SCENE = 0,
    REFUSED = 1,
};

/// The importer's exit status when an allocation fails: it went past its address-space limit.
inline constexpr int OUT_OF_MEMORY_EXIT = 97;

} // namespace qalder::fbx::importer_protocol
