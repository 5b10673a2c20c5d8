#include "loaders/fbx/FBXModel.h"

#include "loaders/fbx/FBXAnimation.h"
#include "loaders/fbx/FBXMaterial.h"
#include "loaders/fbx/FBXMesh.h"
#include "loaders/fbx/FBXSkeleton.h"
#include "resources/SurfaceAssembly.h"
#include "scene/Locator.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace qalder {

bool FBXModel::read(fbx::Node* root, const SharedPtr<Model>& model, fbx::ModelShare& share)
{
    model_ = model;
    for (int i = 0; i < root->getChildCount(); ++i)
        walk(root->getChild(i));

    // Every mesh's least at once before any is built: instances far past the share are refused
    // without building one. A mesh many nodes share is reckoned once; collision shapes keep none.
    std::unordered_map<const fbx::Mesh*, FBXMesh::Cost> costs;
    uint64_t least = 0;
    for (fbx::Node* node : meshNodes_) {
        const auto [found, added] = costs.try_emplace(node->getMesh());
        if (added)
            found->second = FBXMesh::costOf(*node->getMesh());
        if (FBXMesh::collisionTag(String(node->getName().c_str())) == 0)
            least = fbx::addBytes(least, found->second.least);
    }
    if (!share.fits(least))
        return setError(String(share.reason().c_str()));

    // The skeleton first: materials are skinned when there are joints, and meshes map their
    // clusters to joints.
    FBXSkeleton skeleton(pool_);
    if (!skeleton.read(root, model))
        return setError(String("Failed to read file: ", skeleton.getError()));

    FBXModelFolder folder;
    for (fbx::Node* node : meshNodes_) {
        FBXMaterial materials(pool_, &folder);
        for (int i = 0; i < node->getMaterialCount(); ++i) {
            if (!materials.read(node->getMaterial(i), model))
                return setError(String("Failed to read file: ", materials.getError()));
        }
        // Each mesh is read within what is left, and then holds what it kept.
        const uint64_t reading = costs[node->getMesh()].reading;
        if (!share.take(reading))
            return setError(String(share.reason().c_str()));
        FBXMesh mesh(pool_);
        if (!mesh.read(node, node->getMesh(), materials.materials, skeleton.jointNames, model))
            return setError(String("Failed to read file: ", mesh.getError()));
        share.giveBack(reading - std::min(reading, mesh.heldBytes()));
    }
    sortSurfaces(*model);

    FBXAnimation animation(pool_);
    if (!animation.read(skeleton.jointNodes, root->getScene(), model))
        return setError(String("Failed to read file: ", animation.getError()));

    if (model->locators.count() > 1)
        model->locators.sort();
    return true;
}

void FBXModel::walk(fbx::Node* node)
{
    const fbx::AttributeType type = node->getAttributeType();
    if (type == fbx::AttributeType::Null)
        readLocator(node);
    // A mesh node named as a locator gives only the locator.
    if (type == fbx::AttributeType::Mesh && !readLocator(node) && node->getMesh() != nullptr)
        meshNodes_.push_back(node);
    for (int i = 0; i < node->getChildCount(); ++i)
        walk(node->getChild(i));
}

bool FBXModel::readLocator(fbx::Node* node)
{
    const std::string& name = node->getName();
    if (name.size() <= 4 || name.compare(0, 5, "QLOC_") != 0)
        return false;
    SharedPtr<Locator> locator(new Locator(String(name.c_str() + 5), toTransform(node->evaluateGlobalTransform())));
    locator->notify(LT_ALL);
    model_->locators.add(locator);
    return true;
}

} // namespace qalder
