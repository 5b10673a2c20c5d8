#pragma once

#include "core/Array.h"
#include "core/Event.h"
#include "core/Observable.h"
#include "core/SharedPtr.h"
#include "scene/IScene.h"
#include "scene/Partition.h"
#include "scene/SceneWorld.h"
#include "scene/SoundContext.h"

namespace qalder {

class DirectionalLight;
class Object;
class ObjectAnimator;
class ObjectRagdoll;
class PartitionQuery;

/// Fired with one AT_FLOAT argument: a time step in seconds.
class StepEvent : public Event
{};

/// The world a script fills with objects and the Control advances once per frame. Holds its
/// objects through its partition, directional lights in a list of its own. Game job only;
/// only a collection may spread over pool workers.
class Scene : public IScene, public qObserver
{
public:
    /// Becomes the partition's owner; a null partition leaves the scene without one.
    explicit Scene(Partition* partition);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() override;

    /// Directional lights join the list, everything else the partition and, with its
    /// animator and ragdoll, the animator and ragdoll lists; the object's proxy (a new static
    /// one when its model has collision shapes) and its ragdoll's bone proxies join the world.
    /// Null is ignored; without a partition add, clear and collect warn and do nothing.
    void add(Object* object);
    /// Undoes add; an object of another scene's partition, or of none, is left alone. Makes
    /// the world when the scene has none.
    void remove(Object* object);
    /// Every object leaves the partition; directional lights stay.
    void clear();
    /// ms: the frame time in milliseconds, scaled by the simulation speed.
    void step(float ms) override;
    void collect(PartitionQuery& query);

    /// The scene's physics world, made on first use with the installed maker; null while no
    /// maker is installed. The scene holds it.
    SceneWorld* get_world();
    /// The world if one was made, without making one.
    SceneWorld* findWorld() const { return world_.get(); }

    /// Holds the context of the scene's sound, releasing the previous one.
    void setSoundContext(SoundContext* context) { soundContext_ = SharedPtr<SoundContext>(context); }
    SoundContext* getSoundContext() const { return soundContext_.get(); }

    float get_simulationSpeed() const { return simulationSpeed_; }
    /// Fatal for a negative or non-finite speed.
    void set_simulationSpeed(float speed);
    Partition* getPartition() const { return partition_.get(); }
    const Array<SharedPtr<DirectionalLight>>& getDirectionalLights() const { return directionalLights_; }

    StepEvent stepped;

private:
    /// Whether the object's node belongs to this scene's partition tree.
    bool holds(const Object* object) const;
    /// Last to first, dropping dead entries; each live one is held during its call.
    template <class Call> void forEachAnimator(Call call);
    template <class Call> void forEachRagdoll(Call call);
    /// The world's update observer: advances ragdolls, animators and ragdoll controllers by
    /// the world's step.
    void onWorldStep(const void* world, Observable::UpdateType type);
    /// The proxies of the ragdoll's bones, one by one.
    template <class Call> static void forEachBoneProxy(ObjectRagdoll& ragdoll, Call call);

    float simulationSpeed_ = 1.0f;
    SharedPtr<Partition> partition_;
    SharedPtr<SceneWorld> world_;
    SharedPtr<SoundContext> soundContext_;
    Array<SharedPtr<DirectionalLight>> directionalLights_;
    // Held weakly: an animator or ragdoll lives while its object holds it.
    Array<WeakPtr<ObjectAnimator>> animators_;
    Array<WeakPtr<ObjectRagdoll>> ragdolls_;
};

} // namespace qalder
