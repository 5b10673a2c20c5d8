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

/// What a take of `frames` frames of `joints` joints holds once baked, and once packed for its
/// first play.
uint64_t bakedBytes(uint64_t frames, uint64_t joints)
{
    using fbx::addBytes, fbx::timesBytes, fbx::HEAP_BLOCK_BYTES;
    const uint64_t poses = timesBytes(frames, joints);
    // The list of frames, and each frame's list of poses.
    const uint64_t baked = addBytes(timesBytes(frames, sizeof(ModelKeyFrame)) + HEAP_BLOCK_BYTES,
                                    joints == 0
                                        ? 0
                                        : timesBytes(frames, timesBytes(joints, sizeof(Transform)) + HEAP_BLOCK_BYTES));
    // The packed lists: positions, rotations, scales and each frame's joint count.
    const uint64_t packed = addBytes(timesBytes(poses, 2 * sizeof(Vector3) + sizeof(Quaternion)),
                                     timesBytes(frames, sizeof(uint32_t)) + 4 * HEAP_BLOCK_BYTES);
    return addBytes(baked, packed);
}

} // namespace

bool FBXAnimation::read(const std::vector<fbx::Node*>& joints, fbx::Scene* scene, const SharedPtr<Model>& model,
                        fbx::ModelShare& share)
{
    model_ = model;
    if (scene == nullptr)
        return true;
    // Every take's frames are counted at once, before the first is baked: a model whose takes are
    // past its share is refused before any frame is made.
    uint64_t bytes = 0;
    for (int i = 0; i < scene->getAnimationStackCount(); ++i) {
        const fbx::AnimationStack* stack = scene->getAnimationStack(i);
        if (stack == nullptr || pooled(*stack))
            continue;
        const uint64_t frames = uint64_t(stack->getFrameCount()) + 1;
        if (frames * (joints.empty() ? 1 : joints.size()) > maxPoses)
            return setError(String("Animation too long: ", stack->name.c_str()));
        // The animation, and its name and the model's in its own, the pool's and the model's
        // lists.
        const uint64_t names = 3 * (model_->name.length() + stack->name.size() + 2 + fbx::HEAP_BLOCK_BYTES);
        bytes = fbx::addBytes(bytes, sizeof(ModelAnimation) + fbx::HEAP_BLOCK_BYTES + names +
                                         bakedBytes(frames, joints.size()));
    }
    if (!share.take(bytes))
        return setError(String(share.reason().c_str()));
    for (int i = 0; i < scene->getAnimationStackCount(); ++i) {
        if (!readStack(*scene, i, joints))
            return setError(error_ ? errorText_ : String("Failed to parse animation"));
    }
    return true;
}

SharedPtr<Animation> FBXAnimation::pooled(const fbx::AnimationStack& stack) const
{
    const String id(model_->name, ":", String(stack.name.c_str()));
    if (pool_ == nullptr || !pool_->hasResource(id))
        return SharedPtr<Animation>();
    SharedPtr<Animation> animation = pool_->getAnimation(id);
    return animation && animation->kind == RK_MODEL_ANIMATION ? animation : SharedPtr<Animation>();
}

bool FBXAnimation::readStack(fbx::Scene& scene, int stackIndex, const std::vector<fbx::Node*>& joints)
{
    const fbx::AnimationStack* stack = scene.getAnimationStack(stackIndex);
    if (stack == nullptr)
        return false;
    const String name(stack->name.c_str());
    const String id(model_->name, ":", name);
    // An earlier load of the same model left its animation in the pool: share it.
    if (SharedPtr<Animation> animation = pooled(*stack)) {
        model_->animations.insert(name, animation);
        return true;
    }
    const uint32_t frames = uint32_t(stack->getFrameCount()) + 1;
    SharedPtr<ModelAnimation> animation(new ModelAnimation(name, id, frames));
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
