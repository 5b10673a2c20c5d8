#include "loaders/fbx/scene/ImportedScene.h"

#include "importer/AssimpImport.h"
#include "importer/SceneWriter.h"
#include "loaders/fbx/scene/FbxScene.h"
#include "loaders/fbx/scene/ImportedSceneFormat.h"
#include "loaders/fbx/scene/ModelShare.h"
#include "loaders/fbx/scene/SceneBuilder.h"
#include "loaders/fbx/scene/SceneNodes.h"

#include "tests/loaders/fbx/scene/SceneFixtures.h"
#include "tests/support/AssimpModels.h"
#include "tests/support/ImporterAnswers.h"
#include "tests/support/TempDir.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace qalder::fbx {
namespace {

using qalder::test::ASSIMP_MODELS;
using qalder::test::readFile;

std::string imported(const std::string& model)
{
    std::string output, reason;
    EXPECT_TRUE(importer::importScene(readFile(ASSIMP_MODELS + model), output, reason)) << reason;
    return output;
}

template <typename T> void put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

/// A scene of no materials, meshes, animations, cameras or lights, ready for its nodes.
std::string emptyScene()
{
    std::string out(imported::MAGIC, sizeof imported::MAGIC);
    put(out, imported::VERSION);
    put(out, uint32_t(0));
    for (size_t i = 0; i < std::size(imported::AXIS_KEYS); ++i) {
        put(out, uint8_t(0));
        put(out, int32_t(0));
    }
    for (int list = 0; list < 5; ++list)
        put(out, uint32_t(0));
    return out;
}

void putNode(std::string& out, uint32_t children)
{
    put(out, uint32_t(1));
    out += 'n';
    for (int i = 0; i < 16; ++i)
        put(out, float(i % 5 == 0 ? 1 : 0));
    put(out, uint32_t(0));
    put(out, uint8_t(0));
    put(out, int32_t(-1));
    put(out, children);
}

// The reader rebuilds exactly what the writer wrote: written again, the scene gives the same bytes.
TEST(ImportedScene, RealModelsComeBackAsWritten)
{
    for (const char* model :
         {"FBX/box.fbx", "FBX/spider.fbx", "FBX/animation_with_skeleton.fbx", "Collada/duck.dae", "DXF/wuson.dxf"}) {
        SCOPED_TRACE(model);
        const std::string bytes = imported(model);
        std::string error;
        const ImportedScene scene = readImportedScene(bytes, error);
        ASSERT_NE(scene, nullptr) << error;
        EXPECT_EQ(importer::writeImportedScene(*scene), bytes);
    }
}

// Output cut anywhere, or with any four bytes turned into the largest count, is refused or read
// without reading past it or asking for more than it holds (the sanitizer builds check), and what
// is read builds a scene or a reason.
TEST(ImportedScene, CutOrCorruptOutputIsRefusedWithoutHarm)
{
    const std::string bytes = imported("FBX/box.fbx");
    std::string error;
    for (size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_EQ(readImportedScene(std::string_view(bytes.data(), length), error), nullptr) << length;
        EXPECT_TRUE(error.starts_with("the importer's output is malformed (")) << error;
    }
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        std::string corrupt = bytes;
        std::memset(corrupt.data() + at, 0xFF, 4);
        const ImportedScene scene = readImportedScene(corrupt, error);
        if (scene) {
            Scene built;
            std::string status;
            ModelShare share(importAddressSpace(corrupt.size(), ImportLimits().addressSpaceBytes));
            (void)buildScene(*scene, built, status, share);
        }
    }
}

TEST(ImportedScene, CountsTheBytesCannotHoldAreRefused)
{
    std::string error;
    // A node declaring four billion children, in a few bytes.
    std::string manyChildren = emptyScene();
    putNode(manyChildren, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(readImportedScene(manyChildren, error), nullptr);
    EXPECT_EQ(error, "the importer's output is malformed (node child count)");
    // A chain where every node declares the children the rest of the bytes could hold.
    std::string chain = emptyScene();
    for (int i = 0; i < 100; ++i)
        putNode(chain, 99 - i);
    EXPECT_EQ(readImportedScene(chain, error), nullptr);
    EXPECT_EQ(error, "the importer's output is malformed (node child count)");
    // Cameras of empty names: four bytes each describe a kilobyte, no more than the importer held.
    std::string cameras = emptyScene();
    const size_t count = 100000;
    std::memcpy(cameras.data() + cameras.size() - 8, &count, 4);
    cameras.insert(cameras.size() - 4, std::string(count * 4, '\0'));
    putNode(cameras, 0);
    ASSERT_NE(readImportedScene(cameras, error), nullptr) << error;
    EXPECT_EQ(readImportedScene(cameras, error, 64 << 20), nullptr);
    EXPECT_EQ(error, "the importer's output is malformed (a scene larger than the importer's address space)");
    // Bytes past the tree.
    std::string trailing = emptyScene();
    putNode(trailing, 0);
    ASSERT_NE(readImportedScene(trailing, error), nullptr) << error;
    EXPECT_EQ(readImportedScene(trailing + "x", error), nullptr);
    EXPECT_EQ(error, "the importer's output is malformed (bytes past the node tree)");
}

TEST(ImportedScene, ABoneWeightThatIsNoNumberIsRefused)
{
    std::string bytes = imported("FBX/animation_with_skeleton.fbx");
    std::string error;
    ImportedScene scene = readImportedScene(bytes, error);
    ASSERT_NE(scene, nullptr) << error;
    aiBone* bone = nullptr;
    for (unsigned m = 0; m < scene->mNumMeshes && bone == nullptr; ++m)
        for (unsigned b = 0; b < scene->mMeshes[m]->mNumBones && bone == nullptr; ++b)
            if (scene->mMeshes[m]->mBones[b]->mNumWeights > 0)
                bone = scene->mMeshes[m]->mBones[b];
    ASSERT_NE(bone, nullptr);
    bone->mWeights[0].mWeight = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(readImportedScene(importer::writeImportedScene(*scene), error), nullptr);
    EXPECT_EQ(error, "the importer's output is malformed (bone weight)");
}

/// The levels of nodes below the scene's root, as the builder made them.
size_t depthOf(const Node& root)
{
    size_t deepest = 0;
    std::vector<std::pair<const Node*, size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (int i = 0; i < node->getChildCount(); ++i)
            pending.emplace_back(node->getChild(i), depth + 1);
    }
    return deepest;
}

// An answer as deep as the file check lets a file be is read and built, assimp's pivot helpers
// counted with their node; one level more is refused as malformed, a tree of 100,000 levels too,
// without recursion.
TEST(ImportedScene, AnswersDeeperThanTheFileCheckAllowsAreRefused)
{
    const struct Case
    {
        const char* name;
        uint32_t levels;
        bool pivots;
        bool read;
    } cases[] = {
        {"at the bound", MAX_NODE_DEPTH, false, true},
        {"at the bound, under pivot helpers", MAX_NODE_DEPTH, true, true},
        {"one past it", MAX_NODE_DEPTH + 1, false, false},
        {"one past it, under pivot helpers", MAX_NODE_DEPTH + 1, true, false},
        {"100,000 levels", 100000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = test::importerAnswer(1, test::chainNodes(c.levels, c.pivots));
        std::string error;
        const ImportedScene scene = readImportedScene(answer, error);
        ASSERT_EQ(scene != nullptr, c.read) << error;
        if (!c.read) {
            EXPECT_EQ(error, "the importer's output is malformed (node tree too deep)");
            continue;
        }
        Scene built;
        ModelShare share(importAddressSpace(answer.size(), ImportLimits().addressSpaceBytes));
        ASSERT_TRUE(buildScene(*scene, built, error, share)) << error;
        EXPECT_EQ(depthOf(*built.getRootNode()), MAX_NODE_DEPTH);
    }
}

/// The nodes of an answer as assimp's tree, made without the answer's reader.
aiNode* treeOf(const std::vector<test::AnswerNode>& nodes)
{
    aiNode* root = nullptr;
    std::vector<std::pair<aiNode*, uint32_t>> open; // nodes that wait for children, and how many
    for (const test::AnswerNode& node : nodes) {
        auto* n = new aiNode(node.name);
        n->mNumMeshes = unsigned(node.meshes.size());
        n->mMeshes = new unsigned[node.meshes.size()];
        std::copy(node.meshes.begin(), node.meshes.end(), n->mMeshes);
        n->mChildren = new aiNode*[node.children]();
        if (open.empty()) {
            root = n;
        } else {
            aiNode* parent = open.back().first;
            n->mParent = parent;
            parent->mChildren[parent->mNumChildren++] = n;
            if (parent->mNumChildren == open.back().second)
                open.pop_back();
        }
        if (node.children > 0)
            open.emplace_back(n, node.children);
    }
    return root;
}

/// A chain `levels` deep below the root whose deepest node is a helper of assimp's with two
/// children, each naming the mesh; under a helper with one child (the node's other part) when
/// `underPivot`.
std::vector<test::AnswerNode> helperWithTwoChildren(uint32_t levels, const std::string& part, bool underPivot)
{
    std::vector<test::AnswerNode> nodes{{"root", {}, 1}};
    for (uint32_t level = 1; level < levels; ++level)
        nodes.push_back({"n" + std::to_string(level), {}, 1});
    if (underPivot)
        nodes.push_back({"h_$AssimpFbx$_Rotation", {}, 1});
    nodes.push_back({"h_$AssimpFbx$_" + part, {}, 2});
    nodes.push_back({"a", {0}, 0});
    nodes.push_back({"b", {0}, 0});
    return nodes;
}

// The reader and the builder count a node's levels by one rule: a helper with two children is a
// node of its own (the builder cannot fold it into one child), with a helper above it or not; an
// inverse geometric helper is passed over whatever its children. At the bound both take the
// tree, and one level past it both refuse it.
TEST(ImportedScene, TheReaderAndTheBuilderCountHelpersAlike)
{
    const struct Case
    {
        const char* name;
        const char* part;
        bool underPivot;
        uint32_t helperLevels; // what the helper itself counts
    } cases[] = {
        {"a helper of two children", "Translation", false, 1},
        {"a helper of two children under a pivot", "Translation", true, 1},
        {"an inverse geometric helper of two children", "GeometricTranslationInverse", false, 0},
    };
    for (const Case& c : cases)
        for (const size_t depth : {MAX_NODE_DEPTH, MAX_NODE_DEPTH + 1}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << depth << " levels");
            const bool within = depth <= MAX_NODE_DEPTH;
            const std::vector<test::AnswerNode> nodes = helperWithTwoChildren(uint32_t(depth) - c.helperLevels, c.part,
                                                                              c.underPivot);
            std::string error;
            EXPECT_EQ(readImportedScene(test::importerAnswer(1, nodes), error) != nullptr, within) << error;
            if (!within) {
                EXPECT_EQ(error, "the importer's output is malformed (node tree too deep)");
            }
            // The builder given the same tree made by hand, with the mesh of an answer (whose
            // arrays are its bytes).
            const std::string bytes = test::importerAnswer(1, {{"root", {}, 0}});
            ImportedScene scene = readImportedScene(bytes, error);
            ASSERT_NE(scene, nullptr) << error;
            delete scene->mRootNode;
            scene->mRootNode = treeOf(nodes);
            Scene built;
            ModelShare share(ImportLimits().addressSpaceBytes);
            ASSERT_EQ(buildScene(*scene, built, error, share), within) << error;
            if (within) {
                EXPECT_EQ(depthOf(*built.getRootNode()), depth);
            } else {
                EXPECT_EQ(error, "Node tree too deep");
            }
        }
}

/// An ASCII FBX chain of `levels` models, each the child of the one before and turned about a
/// pivot of its own, so that assimp puts its helpers around each; the deepest has a triangle.
std::string fbxChain(int levels)
{
    std::string text =
        "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nObjects:  {\n"
        "\tGeometry: 900, \"Geometry::Tri\", \"Mesh\" {\n\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n"
        "\t\t}\n\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n";
    std::string connections = "\tC: \"OO\",900," + std::to_string(levels) + "\n";
    for (int m = 1; m <= levels; ++m) {
        text += "\tModel: " + std::to_string(m) + ", \"Model::m" + std::to_string(m) + "\", \"" +
                (m == levels ? "Mesh" : "Null") +
                "\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
                "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,1\n"
                "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,0,10\n"
                "\t\t\tP: \"RotationPivot\", \"Vector3D\", \"Vector\", \"\",1,0,0\n\t\t}\n\t}\n";
        connections += "\tC: \"OO\"," + std::to_string(m) + "," + std::to_string(m - 1) + "\n";
    }
    return text + "}\nConnections:  {\n" + connections + "}\n";
}

/// A Collada chain of `levels` nested nodes, the deepest with a triangle.
std::string colladaChain(int levels)
{
    std::string nodes;
    for (int n = 1; n <= levels; ++n)
        nodes += "<node id=\"n" + std::to_string(n) + "\"><translate>0 0 1</translate>";
    nodes += "<instance_geometry url=\"#tri\"/>";
    for (int n = 1; n <= levels; ++n)
        nodes += "</node>";
    std::string text = TRIANGLE_DAE;
    const std::string up =
        R"(<node id="Up" name="Up"><translate>0 0 3</translate><instance_geometry url="#tri"/></node>)";
    return text.replace(text.find(up), up.size(), nodes);
}

// Files as deep as the check lets through come back from assimp no deeper than the answer's
// reader takes, and are built to that depth; one level more is the check's to refuse.
TEST(ImportedScene, FilesAtTheDepthBoundAreReadAndBuilt)
{
    const int levels = int(MAX_NODE_DEPTH);
    const struct
    {
        const char* name;
        std::string file, deeper;
        bool helpers;
    } cases[] = {
        {"FBX under pivot helpers", fbxChain(levels), fbxChain(levels + 1), true},
        {"Collada", colladaChain(levels), colladaChain(levels + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output, error;
        ASSERT_TRUE(importer::importScene(c.file, output, error)) << error;
        const ImportedScene scene = readImportedScene(output, error);
        ASSERT_NE(scene, nullptr) << error;
        // assimp's own tree, helpers and all.
        size_t nodes = 0;
        for (const aiNode* node = scene->mRootNode; node != nullptr;
             node = node->mNumChildren > 0 ? node->mChildren[0] : nullptr)
            ++nodes;
        EXPECT_EQ(nodes > MAX_NODE_DEPTH + 1, c.helpers) << nodes;
        Scene built;
        ModelShare share(importAddressSpace(c.file.size(), ImportLimits().addressSpaceBytes));
        ASSERT_TRUE(buildScene(*scene, built, error, share)) << error;
        EXPECT_EQ(depthOf(*built.getRootNode()), MAX_NODE_DEPTH);
        EXPECT_FALSE(importer::importScene(c.deeper, output, error));
        EXPECT_EQ(error, "The node tree is too deep");
    }
}

// The builder holds a scene that did not come through the reader to the same bound.
TEST(ImportedScene, TheBuilderRefusesATreePastTheBound)
{
    std::string error;
    ImportedScene scene = readImportedScene(test::importerAnswer(1, test::chainNodes(MAX_NODE_DEPTH)), error);
    ASSERT_NE(scene, nullptr) << error;
    aiNode* deepest = scene->mRootNode;
    while (deepest->mNumChildren > 0)
        deepest = deepest->mChildren[0];
    delete[] deepest->mChildren;
    deepest->mChildren = new aiNode* [1] { new aiNode("below") };
    deepest->mChildren[0]->mParent = deepest;
    deepest->mNumChildren = 1;
    Scene built;
    ModelShare share(ImportLimits().addressSpaceBytes);
    EXPECT_FALSE(buildScene(*scene, built, error, share));
    EXPECT_EQ(error, "Node tree too deep");
    EXPECT_EQ(built.getRootNode(), nullptr);
}

} // namespace
} // namespace qalder::fbx
