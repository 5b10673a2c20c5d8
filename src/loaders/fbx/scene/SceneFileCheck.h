#pragma once

#include <string>
#include <string_view>

namespace qalder::fbx {

/// Looks for the structures on which assimp 5.2 reads or writes outside its own buffers, frees
/// one twice or asks for memory without bound, before assimp sees the file: the reason the file
/// is refused, empty when it may be imported. Linear in the file's size; any thread.
std::string checkSceneFile(std::string_view bytes);

} // namespace qalder::fbx
