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

/// Where a node of an imported tree goes in the game's, which keeps no helpers.
struct NodePlace
{
    /// The levels below the root of the game's node it becomes or is part of.
    size_t depth = 0;
    /// A helper with one child and no mesh: part of the node below it, with which it counts.
    bool partOfChild = false;
    /// An inverse geometric helper below a node: left out, its children are that node's.
    bool passedOver = false;
};

/// The place of a node by its parent's (null for the root), its name and its numbers of children
/// and meshes: the one rule by which the answer's reader and the scene builder count levels
/// against MAX_NODE_DEPTH, and by which the builder makes its nodes.
inline NodePlace placeOf(const NodePlace* parent, std::string_view name, size_t children, size_t meshes)
{
    std::string_view part;
    const bool helper = meshes == 0 && pivotPart(name, part);
    if (parent == nullptr || parent->partOfChild)
        return {parent ? parent->depth : 0, helper && children == 1, false};
    if (helper && part.starts_with("Geometric") && part.ends_with("Inverse"))
        return {parent->depth, false, true};
    return {parent->depth + 1, helper && children == 1, false};
}

} // namespace qalder::fbx
