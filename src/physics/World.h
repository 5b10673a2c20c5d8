#pragma once

#include "core/PickingFunction.h"
#include "core/SharedPtr.h"
#include "math/Vector3.h"
#include "physics/Proxy.h"
#include "scene/SceneWorld.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class btActionInterface;
class btBroadphaseInterface;
class btCollisionDispatcher;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btGhostPairCallback;
class btPersistentManifold;
class btSequentialImpulseConstraintSolver;

namespace qalder {

class BallJoint;
class BulletFilterCallback;
class ConeTwistJoint;
class Entity;
class GearJoint;
class GenericJoint;
class HingeJoint;
class KinematicCharacterProxy;
class PlatformProxy;
class SliderJoint;
class SpringHingeJoint;
class SpringJoint;
class UniversalJoint;
class Scene;

/// The physics simulation of one Scene over a Bullet discrete dynamics world: fixed steps of
/// 1/60 s from an accumulator, stored forces re-applied before each step, contacts turned into
/// collision events, moved entities written back and blended between their last two poses.
/// Holds no proxy: proxies reach it weakly, and its destructor strips the bodies it still has.
/// Every collision object put into it carries its Proxy (or null) as user pointer. Game job
/// only.
class World : public SceneWorld
{
public:
    /// Two seconds of simulation: a 250 ms frame at speed 1 needs 15.
    static constexpr int maxStepsPerUpdate = 120;

    /// Gravity (0, 0, 0) until a script sets one.
    explicit World(Scene* scene);
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    /// Takes every body, ghost, action and constraint out; the proxies survive without bodies.
    ~World() override;

    // SceneWorld
    EntityProxy* createStaticProxy() override;
    /// Counts the proxy when it goes in; not a Proxy, or null, is ignored.
    void addProxy(EntityProxy* proxy) override;
    void removeProxy(EntityProxy* proxy) override;
    /// Holds itself meanwhile: a handler may drop the scene's reference. Runs at most
    /// maxStepsPerUpdate steps and drops the time beyond them, so that one frame always ends.
    float update(float seconds, Event& listener) override;
    float getStep() const override { return step_; }

    /// A new proxy of this world, not added; the caller takes the first reference.
    Proxy* createProxy(qProxyType type);
    PlatformProxy* createPlatformProxy(qProxyType type);
    /// Takes the world's gravity at this moment.
    KinematicCharacterProxy* createCharacterProxy();

    // Joints of this world. Each holds itself until both its entities are gone; the caller
    // gets no reference of its own. Fatal when a is b. Pivots and anchors are world points.
    BallJoint* createBallJoint(Entity& a, Entity& b, const Vector3& pivotA, const Vector3& pivotB,
                               bool connectedCollisions = false);
    BallJoint* createBallJoint(Entity& a, Entity& b, const Vector3& pivot, bool connectedCollisions = false);
    HingeJoint* createHingeJoint(Entity& a, Entity& b, const Vector3& pivot1, const Vector3& pivot2,
                                 const Vector3& axis1, const Vector3& axis2, bool connectedCollisions = false);
    HingeJoint* createHingeJoint(Entity& a, Entity& b, const Vector3& pivot, const Vector3& axis,
                                 bool connectedCollisions = false);
    ConeTwistJoint* createConeTwistJoint(Entity& a, Entity& b, const Vector3& pivot, const Vector3& axisA,
                                         const Vector3& axisB, bool connectedCollisions = false);
    GearJoint* createGearJoint(Entity& a, Entity& b, const Vector3& axisA, const Vector3& axisB, float ratio = 1.0f,
                               bool connectedCollisions = false);
    SliderJoint* createSliderJoint(Entity& a, Entity& b, const Vector3& pivot, const Vector3& axis,
                                   bool connectedCollisions = false);
    SliderJoint* createSliderJoint(Entity& a, Entity& b, const Vector3& axis, bool connectedCollisions = false);
    GenericJoint* createGenericJoint(Entity& a, Entity& b, bool connectedCollisions = false);
    /// Then the constraint's axes set to the two vectors.
    GenericJoint* createGenericJoint(Entity& a, Entity& b, const Vector3& axis1, const Vector3& axis2,
                                     bool connectedCollisions = false);
    SpringJoint* createSpringJoint(Entity& a, Entity& b, bool connectedCollisions = false);
    SpringHingeJoint* createSpringHingeJoint(Entity& a, Entity& b, const Vector3& anchor, const Vector3& axis1,
                                             const Vector3& axis2, bool connectedCollisions = false);
    UniversalJoint* createUniversalJoint(Entity& a, Entity& b, const Vector3& anchor, const Vector3& axis1,
                                         const Vector3& axis2, bool connectedCollisions = false);

    void set_gravity(const Vector3& gravity);
    Vector3 get_gravity() const;

    /// Calls pick once with the nearest hit's object, position and normal and answers true;
    /// with (null, 0, 0) and false when nothing is hit or the hit body stands for no Object.
    /// A body is tested when (its collides-with bitmask & first) and (its group bitmask &
    /// second) are both non-zero.
    bool pickClosestObject(const Vector3& from, const Vector3& to, const PickingFunction& pick, uint32_t first,
                           uint32_t second);

    // Used by proxies.
    /// True only while Bullet's step runs.
    bool isStepping() const { return stepping_; }
    btDiscreteDynamicsWorld* getDynamicsWorld() const { return dynamicsWorld_.get(); }
    /// Lists an entity whose proxy stores a force; listed entities stay alive.
    void addForceEntity(Entity* entity);
    /// Lists a proxy whose body Bullet moved in this step (once however often told). The list
    /// holds nothing: a proxy leaves it when destroyed (forgetMoved), and one whose entity is
    /// gone, or is no longer its entity's proxy, is skipped.
    void addMovedProxy(Proxy* proxy);
    void forgetMoved(Proxy* proxy);
    /// Wakes every sleeping body whose bounds meet the object's present ones: about to be
    /// moved or reshaped from outside a step, it may leave them in the air.
    void wakeNeighbours(const btCollisionObject* object);
    /// Forgets the proxy's tracked contacts without events.
    void removePairsOf(Proxy* proxy);
    /// The proxy lost its body or is being destroyed: while events are fired, nothing more
    /// may name it.
    void onProxyGone(Proxy* proxy);
    /// Controllers (character proxies) run with the world; the destructor takes out those
    /// still in.
    void addAction(btActionInterface* action);
    void removeAction(btActionInterface* action);
    int32_t getProxyCount() const { return proxyCount_; }
    float getAccumulator() const { return accumulator_; }
    Scene* getScene() const { return scene_; }
    uint32_t getPairCount() const { return static_cast<uint32_t>(pairs_.size()); }

private:
    /// The same for a pair whichever proxy comes first.
    struct PairKey
    {
        const void* first;
        const void* second;
        bool operator==(const PairKey& other) const { return first == other.first && second == other.second; }
    };
    /// Two proxies in contact, held weakly.
    struct Pair
    {
        WeakPtr<Proxy> a;
        WeakPtr<Proxy> b;
        PairKey key;
    };
    struct PairKeyHash
    {
        size_t operator()(const PairKey& key) const;
    };
    /// A contact of this step, gathered before any handler runs.
    struct Contact;

    static PairKey keyOf(const Proxy* a, const Proxy* b);
    /// Empties the accumulator but for the fraction of a step; warns the first time.
    void dropBacklog();
    void preStep();
    void processCollisions();
    /// Walks Bullet's manifolds: no script runs meanwhile.
    void gatherContacts(std::vector<Contact>& contacts, std::unordered_set<PairKey, PairKeyHash>& seen);
    void fireContact(Contact& contact);
    /// Not gone during this dispatch, and still with a body.
    bool survives(Proxy* proxy) const;
    void fireEnded(const Pair& pair);
    void postStep();
    void interpolate(float alpha);
    /// Writes each moved proxy's pose, blended alpha of the way from the previous one, back to
    /// its entity, which tells its other observers.
    void writeBack(float alpha);
    void clearMoved();
    void removePairAt(size_t index);

    bool stepping_ = false;
    bool backlogDropped_ = false;
    const float step_ = 1.0f / 60.0f;
    Scene* scene_;
    /// Proxies moved in the last step; null where one was destroyed since.
    std::vector<Proxy*> moved_;
    std::vector<SharedPtr<Entity>> forceEntities_;
    std::vector<Pair> pairs_;
    std::unordered_set<PairKey, PairKeyHash> pairIndex_;
    std::vector<btActionInterface*> actions_;
    bool dispatching_ = false;
    std::vector<const Proxy*> gone_;
    int32_t proxyCount_ = 0;
    float accumulator_ = 0.0f;
    // Declared so that they go in the reverse order: filter, world, solver, broadphase,
    // ghost-pair callback, dispatcher, configuration.
    std::unique_ptr<btDefaultCollisionConfiguration> configuration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btGhostPairCallback> ghostPairCallback_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> dynamicsWorld_;
    std::unique_ptr<BulletFilterCallback> filterCallback_;
};

} // namespace qalder
