#include "loaders/fbx/FBXSkeleton.h"

#include "core/Log.h"

#include <algorithm>

namespace qalder {

bool FBXSkeleton::read(fbx::Node* root, const SharedPtr<Model>& model)
{
    model_ = model;
    for (int i = 0; i < root->getChildCount(); ++i)
        walk(root->getChild(i), -1);
    if (jointNodes.empty())
        return true;
    nameJoints();
    return makeJointRecords();
}

void FBXSkeleton::nameJoints()
{
    // All at once: a map that takes one name at a time sorts itself again before each, and a
    // model may have thousands of joints. Of joints of one name, the later is kept.
    std::vector<qPair<String, FBXJoint>> named;
    named.reserve(jointNodes.size());
    for (size_t i = 0; i < jointNodes.size(); ++i)
        named.push_back({String(jointNodes[i]->getName().c_str()), FBXJoint{int(i), jointParents_[i]}});
    std::stable_sort(named.begin(), named.end(), MapSortFunctor());
    jointNames.clear();
    jointNames.setCapacity(uint32_t(named.size()));
    for (size_t i = 0; i < named.size(); ++i)
        if (i + 1 == named.size() || MapSortFunctor()(named[i], named[i + 1]))
            jointNames.add(named[i]);
    jointNames.setSorted(true);
}

void FBXSkeleton::walk(fbx::Node* node, int parent)
{
    switch (node->getAttributeType()) {
    case fbx::AttributeType::Unknown: return;
    case fbx::AttributeType::Skeleton: {
        const int index = static_cast<int>(jointNodes.size());
        jointNodes.push_back(node);
        jointParents_.push_back(parent);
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
