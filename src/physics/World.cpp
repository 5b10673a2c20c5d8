#include "physics/World.h"

#include "core/Argument.h"
#include "core/Event.h"
#include "core/Log.h"
#include "core/String.h"
#include "physics/BulletUtils.h"
#include "physics/CollisionInfo.h"
#include "physics/PlatformProxy.h"
#include "scene/Entity.h"
#include "scene/Link.h"
#include "scene/Object.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace qalder {

namespace {

Proxy* proxyOf(const btCollisionObject* object)
{
    return object ? static_cast<Proxy*>(object->getUserPointer()) : nullptr;
}

bool isAlive(const WeakPtr<Proxy>& proxy)
{
    // A cleared body is as gone as a destroyed proxy: no event may name it.
    Proxy* p = proxy.get();
    return p != nullptr && p->getCollisionObject() != nullptr;
}

} // namespace

/// Pairs reach the narrow phase only when not both static and each one's group is in the
/// other's collides-with bitmask. Objects without a proxy keep Bullet's own rule.
class BulletFilterCallback : public btOverlapFilterCallback
{
public:
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        const Proxy* p = proxyOf(static_cast<const btCollisionObject*>(proxy0->m_clientObject));
        const Proxy* q = proxyOf(static_cast<const btCollisionObject*>(proxy1->m_clientObject));
        if (p == nullptr || q == nullptr) {
            return (proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) != 0 &&
                   (proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) != 0;
        }
        if (p->get_type() == PT_STATIC && q->get_type() == PT_STATIC)
            return false;
        return (q->get_collidesWithBitmask() & p->get_collisionGroupBitmask()) != 0 &&
               (q->get_collisionGroupBitmask() & p->get_collidesWithBitmask()) != 0;
    }
};

namespace {

/// Bullet predicts the motion of every body on each step, sleeping ones too: half of a resting
/// scene's step. This world predicts awake bodies only. A sleeping body has no velocity, and
/// one woken within a step is integrated from its own pose, which is also its last prediction.
class AwakeDynamicsWorld : public btDiscreteDynamicsWorld
{
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

protected:
    void predictUnconstraintMotion(btScalar timeStep) override
    {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (body->isStaticOrKinematicObject() || !body->isActive())
                continue;
            body->applyDamping(timeStep);
            body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
        }
    }
};

/// The nearest hit among the bodies whose bitmasks match the ray's.
class ClosestRayResultCallbackFiltered : public btCollisionWorld::ClosestRayResultCallback
{
public:
    ClosestRayResultCallbackFiltered(const btVector3& from, const btVector3& to, uint32_t first, uint32_t second)
        : ClosestRayResultCallback(from, to), first_(first), second_(second)
    {
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const Proxy* p = proxyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return p != nullptr && (p->get_collidesWithBitmask() & first_) != 0 &&
               (p->get_collisionGroupBitmask() & second_) != 0;
    }

private:
    uint32_t first_;
    uint32_t second_;
};

} // namespace

/// One pair's contact in one step: sums over the penetrating points of every manifold of the
/// pair, averaged before firing.
struct World::Contact
{
    PairKey key{nullptr, nullptr};
    // Plain: whether they survive the handlers is told by gone_ (see onProxyGone).
    Proxy* a = nullptr;
    Proxy* b = nullptr;
    bool known = false;
    uint32_t points = 0;
    btVector3 positionOnA{0.0f, 0.0f, 0.0f};
    btVector3 positionOnB{0.0f, 0.0f, 0.0f};
    btVector3 normalOnB{0.0f, 0.0f, 0.0f};
    float impulse = 0.0f;
};

size_t World::PairKeyHash::operator()(const PairKey& key) const
{
    const size_t h1 = std::hash<const void*>()(key.first);
    const size_t h2 = std::hash<const void*>()(key.second);
    return h1 ^ (h2 + 0x9e3779b97f4a7c15ull + (h1 << 6) + (h1 >> 2));
}

World::PairKey World::keyOf(const Proxy* a, const Proxy* b)
{
    // By reference block: a pair's blocks outlive its proxies while the pair holds them, so
    // a new proxy at a dead one's address is never taken for it.
    const void* x = ReferenceBlock::of(a);
    const void* y = ReferenceBlock::of(b);
    return x < y ? PairKey{x, y} : PairKey{y, x};
}

World::World(Scene* scene) : scene_(scene)
{
    btDefaultCollisionConstructionInfo info;
    configuration_ = std::make_unique<btDefaultCollisionConfiguration>(info);
    dispatcher_ = std::make_unique<btCollisionDispatcher>(configuration_.get());
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    ghostPairCallback_ = std::make_unique<btGhostPairCallback>();
    broadphase_->getOverlappingPairCache()->setInternalGhostPairCallback(ghostPairCallback_.get());
    dynamicsWorld_ = std::make_unique<AwakeDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                          configuration_.get());
    dynamicsWorld_->setWorldUserInfo(this);
    filterCallback_ = std::make_unique<BulletFilterCallback>();
    dynamicsWorld_->getBroadphase()->getOverlappingPairCache()->setOverlapFilterCallback(filterCallback_.get());
    dynamicsWorld_->setGravity(btVector3(0.0f, 0.0f, 0.0f));
    // Resting bodies keep their bounds: everything that moves or reshapes a body outside a
    // step takes it out of the world and back, or refreshes its bounds (Proxy::refreshBounds).
    dynamicsWorld_->setForceUpdateAllAabbs(false);
}

World::~World()
{
    clearMoved();
    // Constraints and controllers first: they name the bodies.
    for (int i = dynamicsWorld_->getNumConstraints(); i-- > 0;)
        dynamicsWorld_->removeConstraint(dynamicsWorld_->getConstraint(i));
    for (btActionInterface* action : actions_)
        dynamicsWorld_->removeAction(action);
    actions_.clear();
    btCollisionObjectArray& objects = dynamicsWorld_->getCollisionObjectArray();
    for (int i = objects.size(); i-- > 0;) {
        btCollisionObject* object = objects[i];
        if (btRigidBody* body = btRigidBody::upcast(object)) {
            dynamicsWorld_->removeRigidBody(body);
            // This world is already beyond its proxies' reach: the proxy deletes its body alone.
            if (Proxy* proxy = proxyOf(body))
                proxy->clearBody();
        } else {
            dynamicsWorld_->removeCollisionObject(object);
        }
    }
    dynamicsWorld_->getBroadphase()->getOverlappingPairCache()->setOverlapFilterCallback(nullptr);
    filterCallback_.reset();
    dynamicsWorld_.reset();
    solver_.reset();
    broadphase_.reset();
    ghostPairCallback_.reset();
    dispatcher_.reset();
    configuration_.reset();
}

EntityProxy* World::createStaticProxy()
{
    return createProxy(PT_STATIC);
}

Proxy* World::createProxy(qProxyType type)
{
    return new Proxy(this, type);
}

PlatformProxy* World::createPlatformProxy(qProxyType type)
{
    return new PlatformProxy(this, type);
}

void World::addProxy(EntityProxy* proxy)
{
    auto* p = dynamic_cast<Proxy*>(proxy);
    if (p && p->addToWorld())
        ++proxyCount_;
}

void World::removeProxy(EntityProxy* proxy)
{
    auto* p = dynamic_cast<Proxy*>(proxy);
    if (p == nullptr || proxyCount_ == 0)
        return;
    if (p->removeFromWorld())
        --proxyCount_;
}

void World::addAction(btActionInterface* action)
{
    if (action == nullptr || std::find(actions_.begin(), actions_.end(), action) != actions_.end())
        return;
    dynamicsWorld_->addAction(action);
    actions_.push_back(action);
}

void World::removeAction(btActionInterface* action)
{
    auto found = std::find(actions_.begin(), actions_.end(), action);
    if (found == actions_.end())
        return;
    dynamicsWorld_->removeAction(action);
    actions_.erase(found);
}

void World::set_gravity(const Vector3& gravity)
{
    dynamicsWorld_->setGravity(toBt(gravity));
}

Vector3 World::get_gravity() const
{
    return fromBt(dynamicsWorld_->getGravity());
}

void World::addForceEntity(Entity* entity)
{
    if (entity)
        forceEntities_.push_back(SharedPtr<Entity>::fromBlock(ReferenceBlock::of(entity)));
}

void World::addMovedProxy(Proxy* proxy)
{
    if (proxy == nullptr || proxy->movedSlot() >= 0)
        return;
    proxy->setMovedSlot(static_cast<int32_t>(moved_.size()));
    moved_.push_back(proxy);
}

void World::forgetMoved(Proxy* proxy)
{
    const int32_t slot = proxy->movedSlot();
    if (slot < 0 || static_cast<size_t>(slot) >= moved_.size() || moved_[static_cast<size_t>(slot)] != proxy)
        return;
    moved_[static_cast<size_t>(slot)] = nullptr;
    proxy->setMovedSlot(-1);
}

void World::wakeNeighbours(const btCollisionObject* object)
{
    const btBroadphaseProxy* handle = object ? object->getBroadphaseHandle() : nullptr;
    if (handle == nullptr)
        return;
    struct Waker : btBroadphaseAabbCallback
    {
        const btCollisionObject* self = nullptr;
        bool process(const btBroadphaseProxy* proxy) override
        {
            auto* other = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (other != self && !other->isStaticOrKinematicObject() && !other->isActive())
                other->activate();
            return true;
        }
    } waker;
    waker.self = object;
    broadphase_->aabbTest(handle->m_aabbMin, handle->m_aabbMax, waker);
}

void World::clearMoved()
{
    for (Proxy* proxy : moved_) {
        if (proxy)
            proxy->setMovedSlot(-1);
    }
    moved_.clear();
}

float World::update(float seconds, Event& listener)
{
    SharedPtr<World> self = SharedPtr<World>::fromBlock(ReferenceBlock::of(this));
    accumulator_ += seconds;
    for (int steps = 0; accumulator_ >= step_; ++steps) {
        if (steps == maxStepsPerUpdate) {
            dropBacklog();
            break;
        }
        clearMoved();
        notify(LT_ALL);
        preStep();
        {
            struct Stepping
            {
                bool& flag;
                explicit Stepping(bool& f) : flag(f) { flag = true; }
                ~Stepping() { flag = false; }
            } stepping(stepping_);
            dynamicsWorld_->stepSimulation(step_, 0, 1.0f / 60.0f);
        }
        processCollisions();
        accumulator_ -= step_;
        postStep();
        listener.fire(Argument(step_));
    }
    const float alpha = std::min(1.0f, accumulator_ / step_);
    interpolate(alpha);
    return alpha;
}

void World::dropBacklog()
{
    // Past a large accumulator a step no longer even changes it: the rest goes, the fraction
    // of a step aside.
    const float kept = std::isfinite(accumulator_) ? std::fmod(accumulator_, step_) : 0.0f;
    if (!backlogDropped_) {
        Logger::warning(String("World: one update runs at most ", String(maxStepsPerUpdate), " steps: dropped ",
                               String(accumulator_ - kept), " s of simulation time (warned once)"));
        backlogDropped_ = true;
    }
    accumulator_ = kept;
}

void World::preStep()
{
    for (size_t i = forceEntities_.size(); i-- > 0;) {
        Entity* entity = forceEntities_[i].get();
        auto* proxy = entity ? dynamic_cast<Proxy*>(entity->get_proxy()) : nullptr;
        if (proxy == nullptr || !proxy->hasStoredForces()) {
            forceEntities_.erase(forceEntities_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        proxy->applyStoredForces();
    }
}

void World::postStep()
{
    writeBack(1.0f);
}

void World::interpolate(float alpha)
{
    writeBack(alpha);
}

void World::writeBack(float alpha)
{
    // By index, re-read each time: an entity's observers may reach the list (a destroyed
    // proxy leaves a null behind, a moved one is added at the end). Nothing is held: only
    // Bullet's step and the handlers around it can drop an entity, and none runs here.
    for (size_t i = 0; i < moved_.size(); ++i) {
        Proxy* proxy = moved_[i];
        Entity* entity = proxy ? proxy->getEntity() : nullptr;
        // A proxy its entity has replaced moves it no more.
        if (entity == nullptr || entity->get_proxy() != proxy)
            continue;
        if (alpha >= 1.0f) {
            proxy->moveEntity(proxy->getBodyPosition(), proxy->getCurrentRotation());
        } else {
            const Vector3 position = proxy->getPreviousPosition() * (1.0f - alpha) + proxy->getBodyPosition() * alpha;
            proxy->moveEntity(position, proxy->getPreviousRotation().nlerp(proxy->getCurrentRotation(), alpha));
        }
        entity->notifyExcept(proxy, LT_ROTATION | LT_TRANSLATION);
    }
}

// Collision events. Bullet's manifolds are walked first and the events fired afterwards: a
// handler may remove a proxy or its body, which would pull manifolds out from under the walk.

void World::processCollisions()
{
    std::vector<Contact> contacts;
    std::unordered_set<PairKey, PairKeyHash> seen;
    gatherContacts(contacts, seen);

    std::vector<Pair> ended;
    for (size_t i = pairs_.size(); i-- > 0;) {
        if (seen.count(pairs_[i].key) != 0)
            continue;
        ended.push_back(pairs_[i]);
        removePairAt(i);
    }

    // A handler may step the world again: the outer dispatch keeps what it noted.
    struct Dispatching
    {
        World& world;
        bool outer;
        explicit Dispatching(World& w) : world(w), outer(!w.dispatching_) { world.dispatching_ = true; }
        ~Dispatching()
        {
            if (!outer)
                return;
            world.dispatching_ = false;
            world.gone_.clear();
        }
    } dispatching(*this);
    for (Contact& contact : contacts)
        fireContact(contact);
    for (const Pair& pair : ended)
        fireEnded(pair);
}

void World::gatherContacts(std::vector<Contact>& contacts, std::unordered_set<PairKey, PairKeyHash>& seen)
{
    // Where each pair's contact sits in contacts: several manifolds of one pair (compound
    // shapes) make one event.
    std::vector<std::pair<PairKey, size_t>> slots;
    const int count = dispatcher_->getNumManifolds();
    for (int m = 0; m < count; ++m) {
        const btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(m);
        Proxy* a = proxyOf(manifold->getBody0());
        Proxy* b = proxyOf(manifold->getBody1());
        if (a == nullptr || b == nullptr)
            continue;
        if (!a->hasAnyCollisionDelegates() && !b->hasAnyCollisionDelegates())
            continue;
        Contact found;
        for (int i = 0; i < manifold->getNumContacts(); ++i) {
            const btManifoldPoint& point = manifold->getContactPoint(i);
            if (point.getDistance() >= 0.0f)
                continue;
            ++found.points;
            found.positionOnA += point.getPositionWorldOnA();
            found.positionOnB += point.getPositionWorldOnB();
            found.normalOnB += point.m_normalWorldOnB;
            found.impulse += point.getAppliedImpulse();
        }
        if (found.points == 0)
            continue;
        const PairKey key = keyOf(a, b);
        if (!seen.insert(key).second) {
            auto slot = std::find_if(slots.begin(), slots.end(), [&key](const auto& s) { return s.first == key; });
            Contact& contact = contacts[slot->second];
            // The same pair may come as (b, a) from another manifold.
            const bool swapped = contact.a != a;
            contact.points += found.points;
            contact.positionOnA += swapped ? found.positionOnB : found.positionOnA;
            contact.positionOnB += swapped ? found.positionOnA : found.positionOnB;
            contact.normalOnB += swapped ? -found.normalOnB : found.normalOnB;
            contact.impulse += found.impulse;
            continue;
        }
        found.a = a;
        found.b = b;
        found.key = key;
        found.known = pairIndex_.count(key) != 0;
        slots.emplace_back(key, contacts.size());
        contacts.push_back(std::move(found));
    }
}

void World::fireContact(Contact& contact)
{
    const float n = static_cast<float>(contact.points);
    const Vector3 normalOnB = fromBt(contact.normalOnB / n);
    const float impulse = contact.impulse / n;

    // Each side is held for its own call only: a handler that destroys the other proxy (or
    // clears its body) keeps it from being named afterwards. Each call gets a record of its
    // own, made only when the side listens.
    const bool known = contact.known;
    auto fireSide = [this, known, impulse](Proxy* self, Proxy* other, const Vector3& position, const Vector3& normal) {
        if (!survives(self) || !survives(other))
            return;
        const bool listens = known ? self->hasCollidingDelegates() : self->hasCollidedDelegates();
        if (!listens)
            return;
        SharedPtr<Proxy> held = SharedPtr<Proxy>::fromBlock(ReferenceBlock::of(self));
        SharedPtr<CollisionInfo> info(new CollisionInfo());
        info->pos = position;
        info->normal = normal;
        info->appliedImpulse = impulse;
        if (known)
            self->onColliding(other, info.get());
        else
            self->onCollided(other, info.get());
    };
    fireSide(contact.a, contact.b, fromBt(contact.positionOnA / n), -normalOnB);
    fireSide(contact.b, contact.a, fromBt(contact.positionOnB / n), normalOnB);
    if (!known && survives(contact.a) && survives(contact.b) && pairIndex_.insert(contact.key).second) {
        pairs_.push_back(Pair{SharedPtr<Proxy>::fromBlock(ReferenceBlock::of(contact.a)),
                              SharedPtr<Proxy>::fromBlock(ReferenceBlock::of(contact.b)), contact.key});
    }
}

bool World::survives(Proxy* proxy) const
{
    // Looked up before the proxy is read: a gone proxy may be freed.
    return std::find(gone_.begin(), gone_.end(), proxy) == gone_.end() && proxy->getCollisionObject() != nullptr;
}

void World::onProxyGone(Proxy* proxy)
{
    if (dispatching_)
        gone_.push_back(proxy);
}

void World::fireEnded(const Pair& pair)
{
    auto fireSide = [](const WeakPtr<Proxy>& self, const WeakPtr<Proxy>& other) {
        if (!isAlive(self) || !isAlive(other))
            return;
        SharedPtr<Proxy> held = self.lock();
        if (held->hasCollisionEndedDelegates())
            held->onCollisionEnded(other.get());
    };
    fireSide(pair.a, pair.b);
    fireSide(pair.b, pair.a);
}

void World::removePairAt(size_t index)
{
    pairIndex_.erase(pairs_[index].key);
    pairs_[index] = pairs_.back();
    pairs_.pop_back();
}

void World::removePairsOf(Proxy* proxy)
{
    const void* block = ReferenceBlock::of(proxy);
    for (size_t i = pairs_.size(); i-- > 0;) {
        if (pairs_[i].a.block() == block || pairs_[i].b.block() == block)
            removePairAt(i);
    }
}

bool World::pickClosestObject(const Vector3& from, const Vector3& to, const PickingFunction& pick, uint32_t first,
                              uint32_t second)
{
    // Bodies of entities waiting for a link walk are moved before the ray meets them.
    Link::runDeferredWalks();
    ClosestRayResultCallbackFiltered result(toBt(from), toBt(to), first, second);
    dynamicsWorld_->rayTest(toBt(from), toBt(to), result);
    Object* object = nullptr;
    if (result.hasHit()) {
        Proxy* proxy = proxyOf(result.m_collisionObject);
        Entity* entity = proxy && proxy->getEntity() ? proxy->getEntity()->getPhysicsEntity() : nullptr;
        if (entity && entity->get_entityType() == ET_OBJECT)
            object = static_cast<Object*>(entity);
    }
    if (object == nullptr) {
        if (pick)
            pick(nullptr, Vector3(), Vector3());
        return false;
    }
    if (pick)
        pick(SharedPtr<Object>::fromBlock(ReferenceBlock::of(object)), fromBt(result.m_hitPointWorld),
             fromBt(result.m_hitNormalWorld));
    return true;
}

} // namespace qalder
