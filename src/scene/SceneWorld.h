#pragma once

#include "core/Observable.h"

namespace qalder {

class EntityProxy;
class Event;
class Scene;

/// The physics world of a scene as the scene sees it. The physics World derives from it; the
/// scene sits below physics. Its update observers are notified (LT_ALL) at the start of every
/// fixed step, before the step runs. Game job only.
class SceneWorld : public Observable
{
public:
    ~SceneWorld() override = default;

    /// A new static proxy of this world, not in it yet; the caller takes the first reference.
    virtual EntityProxy* createStaticProxy() = 0;
    /// Puts the proxy's body into the simulation; null is ignored.
    virtual void addProxy(EntityProxy* proxy) = 0;
    /// Takes the proxy's body out; null, or a proxy that is not in, is ignored.
    virtual void removeProxy(EntityProxy* proxy) = 0;
    /// Runs the fixed steps that seconds (plus what earlier frames left) allows, firing
    /// listener after each with the step as AT_FLOAT; returns the interpolation factor (0..1).
    virtual float update(float seconds, Event& listener) = 0;
    /// The fixed step in seconds.
    virtual float getStep() const = 0;
};

/// Makes the world of a scene. The physics subsystem is installed at start-up; without a maker
/// scenes have no world and step their animators by the frame time.
using SceneWorldMaker = SceneWorld* (*)(Scene* scene);
void setSceneWorldMaker(SceneWorldMaker maker);
SceneWorldMaker getSceneWorldMaker();

} // namespace qalder
