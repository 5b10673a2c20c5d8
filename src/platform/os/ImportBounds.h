#pragma once

#include <cstdint>

namespace qalder {

/// The bounds of the importer process where config.ini's [Importer] sets none, and the least
/// address space it may be given: the engine's settings and the scene layer's limits both start
/// from these.
inline constexpr uint64_t DefaultImportAddressSpaceMiB = 8192;
inline constexpr uint32_t DefaultImportTimeLimitSeconds = 120;
/// What the game may build of one model, whatever its file's size: about twice what an honest
/// forest of ten million instanced triangles takes.
inline constexpr uint64_t DefaultModelMemoryMiB = 4096;
/// The importer's libraries and its heap's start take about 50 MiB before it imports anything;
/// the rest leaves room for a small model.
inline constexpr uint64_t LeastImportAddressSpaceMiB = 64;

} // namespace qalder
