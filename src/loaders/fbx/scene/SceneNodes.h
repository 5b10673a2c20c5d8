#pragma once

#include <cstddef>
#include <string_view>

/// What the file check, the reader of the importer's answer and the scene builder agree on about
/// a scene's node tree.
namespace qalder::fbx {

/// The most levels of nodes below a scene's root. assimp recurses once per level while it reads
/// and converts a file, and the game's model readers walk the tree on a fiber's small stack: the
/// check refuses a file whose nodes nest deeper, the game an answer or a scene that does.
inline constexpr size_t MAX_NODE_DEPTH = 256;

/// With pivots kept, assimp's FBX reader puts helper nodes named "<node>_$AssimpFbx$_<part>"
/// above and below a node for the parts of its transform: they stand for the node's own level.
/// The part a helper stands for, false for any other node.
inline bool pivotPart(std::string_view name, std::string_view& part)
{
    static constexpr std::string_view marker = "_$AssimpFbx$_";
    const size_t at = name.rfind(marker);
    if (at == std::string_view::npos)
        return false;
    part = name.substr(at + marker.size());
    return true;
}

} // namespace qalder::fbx
