#include "loaders/fbx/FBXSkeleton.h"

#include "core/Log.h"

namespace qalder {

bool FBXSkeleton::read(fbx::Node* root, const SharedPtr<Model>& model)
{
    model_ = model;
    for (int i = 0; i < root->getChildCount(); ++i)
        walk(root->getChild(i), -1);
    if (jointNodes.empty())
        return true;
    return makeJointRecords();
}

void FBXSkeleton::walk(fbx::Node* node, int parent)
{
    switch (node->getAttributeType()) {
    case fbx::AttributeType::Unknown: return;
    case fbx::AttributeType::Skeleton: {
        const int index = static_cast<int>(jointNodes.size());
        jointNames.insert(String(node->getName().c_str()), FBXJoint{index, parent});
        jointNodes.push_back(node);
        parent = index;
        break;
    }
    case fbx::AttributeType::Mesh:
        if (node->getMesh() != nullptr)
            skinCandidates_.push_back(node->getMesh());
        break;
    default: break;
    }
    for (int i = 0; i < node->getChildCount(); ++i)
        walk(node->getChild(i), parent);
}

bool FBXSkeleton::makeJointRecords()
{
    for (fbx::Node* node : jointNodes) {
        qBindPose record;
        record.name = String(node->getName().c_str());
        record.parent = jointNames.valueAt(jointNames.find(record.name)).parent;
        model_->bindPoses.add(record);
    }
    if (!readBindPoses()) {
        model_->bindPoses.clear();
        return setError("Could not read bind poses from skin.");
    }
    // Joints that no cluster binds hang below their parents at their default local pose;
    // parents come first, so theirs is final.
    for (uint32_t i = 0; i < model_->bindPoses.count(); ++i) {
        qBindPose& record = model_->bindPoses[i];
        if (record.parent < 0 || !record.pose.getMatrix().isIdentity())
            continue;
        const Transform local = toTransform(jointNodes[i]->evaluateLocalTransform());
        record.pose = model_->bindPoses[uint32_t(record.parent)].pose * local;
    }
    return true;
}

bool FBXSkeleton::readBindPoses()
{
    bool bound = false;
    for (const fbx::Mesh* mesh : skinCandidates_) {
        if (!mesh->skin || mesh->node == nullptr)
            continue;
        const fbx::Matrix global = mesh->node->evaluateGlobalTransform();
        for (const fbx::Cluster& cluster : mesh->skin->clusters) {
            // A cluster may hang on a node that is no joint: it binds nothing.
            const uint32_t found = cluster.link ? jointNames.find(String(cluster.link->getName().c_str()))
                                                : jointNames.count();
            if (found == jointNames.count())
                continue;
            const fbx::Matrix bind = global * cluster.transform.inverse() * cluster.transformLink;
            model_->bindPoses[uint32_t(jointNames.valueAt(found).index)].pose = toTransform(bind);
            bound = true;
        }
    }
    return bound;
}

} // namespace qalder
