#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qalder::fbx {

/// Most bytes the entries of a zip archive may declare in all: assimp inflates each entry it
/// opens whole, to the size the archive declares.
constexpr uint64_t MaxZipInflated = 256ull << 20;

/// True for the bytes of a zip archive (a zipped Collada scene, .zae, is one).
bool isZipArchive(std::string_view bytes);
/// True where a zip directory closes the bytes: assimp's Collada reader then reads them as an
/// archive, whatever comes before it.
bool holdsZipDirectory(std::string_view bytes);

/// Checks a zip archive before assimp opens it: its central directory must lie inside the file
/// and declare at most MaxZipInflated bytes in all, every entry must inflate to its declared size
/// and checksum, a manifest must name the scene, and each entry assimp may open as the scene
/// (any .dae, and the one the manifest names, whatever its extension) must pass checkEntry. The
/// first refusal, empty when none. Any thread.
std::string checkZipArchive(std::string_view bytes, const std::function<std::string(std::string_view)>& checkEntry);

} // namespace qalder::fbx
