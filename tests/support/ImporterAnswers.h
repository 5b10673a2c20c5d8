#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qalder::test {

/// A node of an importer's answer written by hand; the children follow it, depth first.
struct AnswerNode
{
    std::string name;
    std::vector<uint32_t> meshes;
    uint32_t children = 0;
    /// The node's transform: a translation.
    float x = 0, y = 0, z = 0;
    /// Marked as the FBX reader marks a node that is no null, mesh, camera or light: a limb.
    bool limb = false;
};

/// An answer in the importer's form (loaders/fbx/scene/ImportedSceneFormat.h) of one material,
/// one mesh of that many triangles (each of three points of its own, no two in one place) and
/// these nodes, the root first: what no file makes assimp answer.
std::string importerAnswer(uint32_t triangles, const std::vector<AnswerNode>& nodes);

/// Nodes for importerAnswer: a root with `count` children, each naming the mesh `references`
/// times.
std::vector<AnswerNode> instancingNodes(uint32_t count, uint32_t references = 1);

/// Nodes for importerAnswer: a chain `levels` deep below the root, the deepest naming the mesh;
/// with pivots, each node of the chain under a helper of assimp's for its translation.
std::vector<AnswerNode> chainNodes(uint32_t levels, bool pivots = false);

/// Nodes for importerAnswer: below the root a chain of `pivots` helpers of assimp's for a node's
/// translation, each moving 1 along X, and the node, with `meshNodes` children naming the mesh,
/// child i moved i along Y.
std::vector<AnswerNode> pivotChainNodes(uint32_t pivots, uint32_t meshNodes);

/// The text that starts a file the tests' fake importer answers with the bytes that follow it.
inline const std::string FAKE_ANSWER = "scene:";

} // namespace qalder::test
