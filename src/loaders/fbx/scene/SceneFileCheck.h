#pragma once

#include <string>
#include <string_view>

namespace qalder::fbx {

/// Looks for the structures on which assimp 5.2 reads or writes outside its own buffers, frees
/// one twice or asks for memory without bound, before assimp sees the file: the reason the file
/// is refused, empty when it may be imported. Linear in the file's size; any thread.
std::string checkSceneFile(std::string_view bytes);

/// Whether assimp reads the bytes as binary FBX: by the first 18 bytes of the magic alone.
inline bool isBinaryFbx(std::string_view bytes)
{
    return bytes.starts_with("Kaydara FBX Binary");
}

} // namespace qalder::fbx
