#include "loaders/fbx/FBXAnimation.h"

#include "animation/ModelAnimation.h"
#include "resources/ResourcePool.h"

#include <cstring>
#include <unordered_map>

namespace qalder {

namespace {

/// The most joint poses one animation may hold (frames times joints): a take's length comes
/// from the file, and a stray key far out would otherwise size gigabytes of frames.
constexpr uint64_t maxPoses = uint64_t(1) << 24;

} // namespace

bool FBXAnimation::read(const std::vector<fbx::Node*>& joints, fbx::Scene* scene, const SharedPtr<Model>& model)
{
    model_ = model;
    if (scene == nullptr)
        return true;
    for (int i = 0; i < scene->getAnimationStackCount(); ++i) {
        if (!readStack(*scene, i, joints))
            return setError(error_ ? errorText_ : String("Failed to parse animation"));
    }
    return true;
}

bool FBXAnimation::readStack(fbx::Scene& scene, int stackIndex, const std::vector<fbx::Node*>& joints)
{
    const fbx::AnimationStack* stack = scene.getAnimationStack(stackIndex);
    if (stack == nullptr)
        return false;
    const String name(stack->name.c_str());
    const String id(model_->name, ":", name);
    // An earlier load of the same model left its animation in the pool: share it.
    if (pool_ != nullptr && pool_->hasResource(id)) {
        SharedPtr<Animation> pooled = pool_->getAnimation(id);
        if (pooled && pooled->kind == RK_MODEL_ANIMATION) {
            model_->animations.insert(name, pooled);
            return true;
        }
    }
    const uint64_t frames = uint64_t(stack->getFrameCount()) + 1;
    const uint64_t poses = frames * (joints.empty() ? 1 : joints.size());
    if (poses > maxPoses)
        return setError(String("Animation too long: ", name));
    SharedPtr<ModelAnimation> animation(new ModelAnimation(name, id, uint32_t(frames)));
    animation->totaltime = float(stack->durationSeconds);
    animation->timestep = float(1.0 / stack->frameRate);
    // The evaluations read the current stack: make it the one being read.
    scene.setCurrentAnimationStack(stackIndex);
    readFrames(*animation, *stack, joints);
    model_->animations.insert(name, SharedPtr<Animation>(animation));
    if (pool_ != nullptr)
        pool_->registerResource(animation.get());
    return true;
}

void FBXAnimation::readFrames(ModelAnimation& animation, const fbx::AnimationStack& stack,
                              const std::vector<fbx::Node*>& joints)
{
    // Joints share their ancestors: each node of the joints' paths to the root is evaluated once a
    // frame and its global transform composed once from its parent's, parents first. That takes
    // the products in the other order than Node::evaluateGlobalTransform, which moves a double in
    // its last bits only, far below the floats a pose keeps.
    std::vector<const fbx::Node*> nodes;
    std::vector<int> parents; // the slot of node i's parent, -1 for a root
    std::unordered_map<const fbx::Node*, uint32_t> slots;
    std::vector<uint32_t> jointSlots;
    jointSlots.reserve(joints.size());
    std::vector<const fbx::Node*> path;
    for (const fbx::Node* joint : joints) {
        path.clear();
        for (const fbx::Node* n = joint; n != nullptr && !slots.contains(n); n = n->getParent())
            path.push_back(n);
        for (auto n = path.rbegin(); n != path.rend(); ++n) {
            const fbx::Node* parent = (*n)->getParent();
            parents.push_back(parent != nullptr ? int(slots.at(parent)) : -1);
            slots.emplace(*n, uint32_t(nodes.size()));
            nodes.push_back(*n);
        }
        jointSlots.push_back(slots.at(joint));
    }
    // Most joints have no geometric transform: the product with it is the identity's.
    std::vector<char> geometric;
    geometric.reserve(joints.size());
    for (const fbx::Node* joint : joints)
        geometric.push_back(!joint->getGeometricTransform().isExactIdentity());
    std::vector<fbx::Matrix> globals(nodes.size());
    // Each joint's pose matrix in the last frame, and that frame's poses.
    std::vector<fbx::Matrix> lastMatrices(joints.size());
    const Array<Transform>* lastPoses = nullptr;
    // Frame c is at c / rate, for exactly the animation's frames.
    for (uint32_t c = 0; c < animation.get_totalframes(); ++c) {
        Array<Transform>& poses = animation.keyFrame(c).joints;
        poses.setCapacity(uint32_t(joints.size()));
        const double seconds = double(c) / stack.frameRate;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const fbx::Matrix local = nodes[i]->evaluateLocalTransform(seconds);
            globals[i] = parents[i] < 0 ? local : globals[size_t(parents[i])] * local;
        }
        for (size_t j = 0; j < joints.size(); ++j) {
            const fbx::Matrix& global = globals[jointSlots[j]];
            const fbx::Matrix pose = geometric[j] ? global * joints[j]->getGeometricTransform()
                                                  : global.timesIdentity();
            // A joint that held still since the last frame keeps that frame's pose: the same bits
            // decompose the same way.
            if (lastPoses != nullptr && std::memcmp(pose.m.data(), lastMatrices[j].m.data(), sizeof pose.m) == 0) {
                poses.add((*lastPoses)[uint32_t(j)]);
                continue;
            }
            lastMatrices[j] = pose;
            poses.add(toTransform(pose));
        }
        lastPoses = &poses;
    }
}

} // namespace qalder
