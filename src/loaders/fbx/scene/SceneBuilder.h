#pragma once

#include <string>

struct aiScene;

namespace qalder::fbx {

class ModelShare;
class Scene;

/// Fills scene with what assimp read: the node tree with its pivots collapsed, materials,
/// animation stacks, and a mesh per node with its skin (nodes that name the same meshes without
/// bones share one). The meshes are counted against share before they are built, and what they
/// hold stays taken from it. False with status set when the tree is too deep or the meshes do
/// not fit in the share.
bool buildScene(const aiScene& ai, Scene& scene, std::string& status, ModelShare& share);

} // namespace qalder::fbx
