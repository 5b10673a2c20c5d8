#pragma once

#include "loaders/fbx/FBXReader.h"
#include "loaders/fbx/scene/ModelShare.h"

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

    /// Selects each stack in turn for the evaluations; the scene is left on its last stack. The
    /// frames of every stack are counted against share before any is made, and stay taken from
    /// it; past it the read fails with share.reason().
    virtual bool read(const std::vector<fbx::Node*>& joints, fbx::Scene* scene, const SharedPtr<Model>& model,
                      fbx::ModelShare& share);

private:
    /// The stack's animation an earlier load of the same model left in the pool; null when none.
    SharedPtr<Animation> pooled(const fbx::AnimationStack& stack) const;
    bool readStack(fbx::Scene& scene, int stackIndex, const std::vector<fbx::Node*>& joints);
    void readFrames(ModelAnimation& animation, const fbx::AnimationStack& stack, const std::vector<fbx::Node*>& joints);
};

} // namespace qalder
