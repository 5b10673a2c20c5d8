/*
 * Reads every FBX, Collada and DXF file of the installed test models twice, with assimp and with
 * FBXLoader, and checks that the two agree. For each file, assimp's reading is counted into
 * drawing node-mesh pairs, triangles and distinct bone names. The model FBXLoader builds must
 * match those counts and, when there are bones, the joint names too. Files assimp cannot read are
 * skipped. The locator copy function is installed for the run and cleared at its end.
 */
#include "loaders/fbx/FBXLoader.h"

#include "loaders/ResourceLoaders.h"
#include "resources/Mesh.h"
#include "resources/Model.h"
#include "resources/ModelBlueprint.h"
#include "resources/ResourcePool.h"
#include "resources/Surface.h"
#include "scene/Locator.h"
#include "tests/support/AssimpModels.h"
#include "tests/support/LogCapture.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace qalder;
using qalder::test::ASSIMP_MODELS;

namespace {

/// What assimp itself reads from a file: drawn triangles over every mesh a node holds, the
/// node-mesh pairs that draw any, and the distinct bone names.
struct AssimpCounts
{
    // A mesh named by two nodes counts once for each node.
    uint32_t surfaces = 0;
    uint32_t triangles = 0;
    std::set<std::string> bones;
};

void countNode(const aiScene& scene, const aiNode& node, AssimpCounts& counts)
{
    for (unsigned m = 0; m < node.mNumMeshes; ++m) {
        const aiMesh& mesh = *scene.mMeshes[node.mMeshes[m]];
        uint32_t triangles = 0;
        // Only three-index faces count, so points and lines left after triangulation add nothing.
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
            if (mesh.mFaces[f].mNumIndices == 3)
                ++triangles;
        counts.surfaces += triangles > 0 ? 1 : 0;
        counts.triangles += triangles;
        // The set merges a bone that several meshes name into one entry.
        for (unsigned b = 0; b < mesh.mNumBones; ++b)
            counts.bones.insert(mesh.mBones[b]->mName.C_Str());
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c)
        countNode(scene, *node.mChildren[c], counts);
}

/// False when assimp cannot read the file at all.
bool readWithAssimp(const std::string& path, AssimpCounts& counts)
{
    Assimp::Importer importer;
    // aiProcess_Triangulate splits polygons, so a quad counts as two triangles, as in the loader's
    // index count.
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
    if (scene == nullptr || scene->mRootNode == nullptr)
        return false;
    // A scene without meshes gets a made-up one that draws its node tree.
    if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) == 0)
        countNode(*scene, *scene->mRootNode, counts);
    return true;
}

/// Every FBX, Collada and DXF file of the installed test models.
std::vector<std::filesystem::path> corpus()
{
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"FBX", "Collada", "DXF"})
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::filesystem::path(ASSIMP_MODELS) / folder)) {
            std::string extension = entry.path().extension().string();
            // Lowercased so that ".FBX" or ".DAE" match as well.
            std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
            if (entry.is_regular_file() &&
                (extension == ".fbx" || extension == ".dae" || extension == ".zae" || extension == ".dxf"))
                files.push_back(entry.path());
        }
    // Directory iteration order is unspecified; sorting keeps the order of the files and their
    // traces the same on every run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FBXCorpusTest, EveryReadableFileLoadsWithTheSurfacesAndTrianglesAssimpReads)
{
    setLocatorCopyFunction(&Locator::copy);
    const std::vector<std::filesystem::path> files = corpus();
    // An empty corpus would let the loop pass without checking anything.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        AssimpCounts expected;
        if (!readWithAssimp(file.string(), expected))
            continue;
        SharedPtr<ResourcePool> pool(new ResourcePool());
        registerResourceLoaders(*pool);
        FBXLoader loader(pool.get());
        std::istringstream unused;
        // The stream stays empty; the loader is handed the file's path to read.
        SharedPtr<Resource> resource = loader.Load(unused, String(file.string().c_str()));
        auto* model = dynamic_cast<Model*>(resource.get());
        EXPECT_NE(model, nullptr) << loader.error.c_str();
        if (model == nullptr)
            continue;
        uint32_t triangles = 0;
        for (const SharedPtr<Surface>& surface : model->surfaces)
            triangles += surface->indexCount / 3;
        EXPECT_EQ(model->surfaces.count(), expected.surfaces);
        EXPECT_EQ(triangles, expected.triangles);
        // Joint checks run only when assimp found bones.
        if (!expected.bones.empty()) {
            std::set<std::string> joints;
            for (const qBindPose& joint : model->bindPoses)
                joints.insert(joint.name.c_str());
            EXPECT_EQ(joints, expected.bones);
            // The count is compared too, because the set would hide two joints of one name.
            EXPECT_EQ(model->bindPoses.count(), expected.bones.size());
        }
    }
    setLocatorCopyFunction(nullptr);
}

} // namespace
