#pragma once

#include "loaders/fbx/FBXReader.h"

#include <vector>

namespace qalder {

class ModelAnimation;

/// Turns each animation stack of a scene into a ModelAnimation whose frames hold one
/// model-space Transform per joint.
class FBXAnimation : public FBXReader
{
public:
    explicit FBXAnimation(ResourcePool* pool) : FBXReader(pool) {}
    virtual ~FBXAnimation() = default;

    /// Selects each stack in turn for the evaluations; the scene is left on its last stack.
    virtual bool read(const std::vector<fbx::Node*>& joints, fbx::Scene* scene, const SharedPtr<Model>& model);

private:
    bool readStack(fbx::Scene& scene, int stackIndex, const std::vector<fbx::Node*>& joints);
    void readFrames(ModelAnimation& animation, const fbx::AnimationStack& stack, const std::vector<fbx::Node*>& joints);
};

} // namespace qalder
