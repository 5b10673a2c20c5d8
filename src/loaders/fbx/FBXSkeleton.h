#pragma once

#include "core/Map.h"
#include "loaders/fbx/FBXReader.h"

#include <vector>

namespace qalder {

/// A joint's index in the model's joint records and its parent's (-1 for a root).
struct FBXJoint
{
    int index = -1;
    int parent = -1;
};

/// Joint name to joint; a later joint of the same name replaces an earlier one.
using FBXJointMap = Map<String, FBXJoint>;

/// Turns the skeleton nodes of a scene into the model's joint records with their bind poses.
class FBXSkeleton : public FBXReader
{
public:
    explicit FBXSkeleton(ResourcePool* pool) : FBXReader(pool) {}
    virtual ~FBXSkeleton() = default;

    /// Joints are numbered depth first, parents before children. Fails when the scene has
    /// joints but no skin binds any of them.
    virtual bool read(fbx::Node* root, const SharedPtr<Model>& model);

    FBXJointMap jointNames;
    /// Element i is the node of joint i.
    std::vector<fbx::Node*> jointNodes;

private:
    void walk(fbx::Node* node, int parent);
    /// Fills jointNames from the joints found, in one sort.
    void nameJoints();
    bool makeJointRecords();
    /// False when no cluster bound a joint.
    bool readBindPoses();

    std::vector<fbx::Mesh*> skinCandidates_;
    /// The parent of each joint found, by joint.
    std::vector<int> jointParents_;
};

} // namespace qalder
