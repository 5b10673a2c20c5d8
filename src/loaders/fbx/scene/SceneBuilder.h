#pragma once

#include <string>

struct aiScene;

namespace qalder::fbx {

class Scene;

/// Fills scene with what assimp read: the node tree with its pivots collapsed, materials,
/// animation stacks, and one mesh per node with its skin. False with status set when the tree
/// is too deep.
bool buildScene(const aiScene& ai, Scene& scene, std::string& status);

} // namespace qalder::fbx
