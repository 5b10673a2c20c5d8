#pragma once

#include "loaders/fbx/FBXReader.h"
#include "loaders/fbx/scene/ModelShare.h"

#include <vector>

namespace qalder {

/// Walks a scene's node tree into the model's locators and drives the skeleton, material,
/// mesh and animation readers in that order.
class FBXModel : public FBXReader
{
public:
    explicit FBXModel(ResourcePool* pool) : FBXReader(pool) {}
    virtual ~FBXModel() = default;

    /// The root itself is not looked at, only its descendants. What the meshes and the frames of
    /// the animations hold is counted against share before they are built, and stays taken from
    /// it; past it the read fails with share.reason().
    virtual bool read(fbx::Node* root, const SharedPtr<Model>& model, fbx::ModelShare& share);

private:
    void walk(fbx::Node* node);
    /// Makes the locator when the node's name marks one.
    bool readLocator(fbx::Node* node);

    std::vector<fbx::Node*> meshNodes_;
};

} // namespace qalder
