#pragma once

#include "core/Array.h"
#include "core/Event.h"
#include "core/SharedPtr.h"
#include "scene/IScene.h"

namespace qalder {

class DirectionalLight;
class Object;
class ObjectAnimator;
class Partition;
class PartitionQuery;

/// Fired with one AT_FLOAT argument: a time step in seconds.
class StepEvent : public Event
{};

/// The world a script fills with objects and the Control advances once per frame. Holds its
/// objects through its partition, directional lights in a list of its own. Game job only;
/// only a collection may spread over pool workers.
class Scene : public IScene
{
public:
    /// Becomes the partition's owner; a null partition leaves the scene without one.
    explicit Scene(Partition* partition);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() override;

    /// Directional lights join the list, everything else the partition and, with its
    /// animator, the animator list. Null is ignored; without a partition add, clear and
    /// collect warn and do nothing.
    void add(Object* object);
    /// Undoes add; an object of another scene's partition, or of none, is left alone.
    void remove(Object* object);
    /// Every object leaves the partition; directional lights stay.
    void clear();
    /// ms: the frame time in milliseconds, scaled by the simulation speed.
    void step(float ms) override;
    void collect(PartitionQuery& query);

    // The physics world (get_world, the fixed-step path of step, the per-step callback and
    // the ragdoll list) and the sound context join with their subsystems.

    float get_simulationSpeed() const { return simulationSpeed_; }
    void set_simulationSpeed(float speed) { simulationSpeed_ = speed; }
    Partition* getPartition() const { return partition_.get(); }
    const Array<SharedPtr<DirectionalLight>>& getDirectionalLights() const { return directionalLights_; }

    StepEvent stepped;

private:
    /// Whether the object's node belongs to this scene's partition tree.
    bool holds(const Object* object) const;
    /// Last to first, dropping dead entries; each live one is held during its call.
    template <class Call> void forEachAnimator(Call call);

    float simulationSpeed_ = 1.0f;
    SharedPtr<Partition> partition_;
    Array<SharedPtr<DirectionalLight>> directionalLights_;
    // Held weakly: an animator lives while its object holds it.
    Array<WeakPtr<ObjectAnimator>> animators_;
};

} // namespace qalder
