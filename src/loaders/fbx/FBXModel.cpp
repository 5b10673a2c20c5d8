#include "loaders/fbx/FBXModel.h"

#include "loaders/fbx/FBXAnimation.h"
#include "loaders/fbx/FBXMaterial.h"
#include "loaders/fbx/FBXMesh.h"
#include "loaders/fbx/FBXSkeleton.h"
#include "resources/SurfaceAssembly.h"
#include "scene/Locator.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

namespace qalder {

bool FBXModel::read(fbx::Node* root, const SharedPtr<Model>& model, fbx::ModelShare& share)
{
    model_ = model;
    for (int i = 0; i < root->getChildCount(); ++i)
        walk(root->getChild(i));

    // Every mesh's least at once before any is built: instances far past the share are refused
    // without building one. A mesh many nodes share is reckoned once; collision shapes keep none.
    // Once a shared mesh is read for a node, what it holds and what its read touches are known,
    // and the nodes still to read are reckoned again with them: a geometry instanced past the
    // share is refused after its first mesh, not its last. Besides what they hold, the reads to
    // come need room for the scratch of the largest one, which lives while it runs. Each node's
    // read keeps a record too (its mesh, surfaces and materials), which many small meshes make
    // the most of what a model takes.
    struct Reckoning
    {
        FBXMesh::Cost cost;
        uint64_t reading = 0;
        uint64_t held = 0;
        uint64_t nodesLeft = 0;
        uint64_t readsLeft = 0;
        bool read = false;
        /// What a read touches beyond what it holds, as reckoned now.
        uint64_t scratch() const
        {
            const uint64_t touched = read ? reading : cost.reading;
            return touched - std::min(touched, read ? held : cost.least);
        }
    };
    std::unordered_map<const fbx::Mesh*, Reckoning> reckonings;
    std::multiset<uint64_t> scratches;
    uint64_t pending = 0;
    for (fbx::Node* node : meshNodes_) {
        const auto [found, added] = reckonings.try_emplace(node->getMesh());
        if (added)
            found->second.cost = FBXMesh::costOf(*node->getMesh());
        ++found->second.readsLeft;
        pending = fbx::addBytes(pending, FBXMesh::recordBytes(model->name, *node));
        if (FBXMesh::collisionTag(String(node->getName().c_str())) == 0) {
            pending = fbx::addBytes(pending, found->second.cost.least);
            ++found->second.nodesLeft;
        }
    }
    for (const auto& [mesh, reckoning] : reckonings)
        scratches.insert(reckoning.scratch());
    const auto fits = [&] { return share.fits(fbx::addBytes(pending, scratches.empty() ? 0 : *scratches.rbegin())); };
    if (!fits())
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
        Reckoning& reckoning = reckonings[node->getMesh()];
        const bool shape = FBXMesh::collisionTag(String(node->getName().c_str())) != 0;
        if (!shape) {
            pending -= std::min(pending, reckoning.read ? reckoning.held : reckoning.cost.least);
            --reckoning.nodesLeft;
        }
        scratches.erase(scratches.find(reckoning.scratch()));
        --reckoning.readsLeft;
        const uint64_t record = FBXMesh::recordBytes(model->name, *node);
        pending -= std::min(pending, record);
        if (!share.take(record))
            return setError(String(share.reason().c_str()));
        // Each mesh is read within what is left, and then holds what it kept. What a read
        // touches grows with the vertices its points split into: counted at the points before
        // the first read of a scene mesh, the rest as soon as the read knows them, and at that
        // from then on.
        const uint64_t expected = reckoning.read ? reckoning.reading : reckoning.cost.reading;
        if (!share.take(expected))
            return setError(String(share.reason().c_str()));
        FBXMesh mesh(pool_);
        // A first read splits no more vertices than what is left leaves room for.
        if (!reckoning.read)
            mesh.limitVertices(FBXMesh::vertexLimit(*node->getMesh(), share.left()));
        if (!mesh.read(node, node->getMesh(), materials.materials, skeleton.jointNames, model)) {
            if (!mesh.outOfRoom())
                return setError(String("Failed to read file: ", mesh.getError()));
            share.refuse();
            return setError(String(share.reason().c_str()));
        }
        const uint64_t reading = std::max(expected, FBXMesh::costOf(*node->getMesh(), mesh.vertexCount()).reading);
        if (!share.take(reading - expected))
            return setError(String(share.reason().c_str()));
        share.giveBack(reading - std::min(reading, mesh.heldBytes()));
        reckoning.reading = reading;
        if (!shape) {
            // A node placed otherwise may split its points otherwise: the largest read so far
            // stands for the nodes still to read.
            const uint64_t held = std::max(
                {mesh.heldBytes(), reckoning.cost.least, reckoning.read ? reckoning.held : 0});
            pending = fbx::addBytes(pending,
                                    fbx::timesBytes(reckoning.nodesLeft,
                                                    held - (reckoning.read ? reckoning.held : reckoning.cost.least)));
            reckoning.held = held;
            reckoning.read = true;
        }
        if (reckoning.readsLeft > 0)
            scratches.insert(reckoning.scratch());
        if (!fits())
            return setError(String(share.reason().c_str()));
    }
    sortSurfaces(*model);

    FBXAnimation animation(pool_);
    if (!animation.read(skeleton.jointNodes, root->getScene(), model, share))
        return setError(share.exceeded() ? animation.getError()
                                         : String("Failed to read file: ", animation.getError()));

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
