#include "physics/Joint.h"

#include "core/Error.h"
#include "physics/BulletUtils.h"
#include "physics/Proxy.h"
#include "physics/World.h"
#include "scene/Entity.h"

#include <btBulletDynamicsCommon.h>

namespace qalder {

namespace {

const Proxy* proxyOf(const Entity* entity)
{
    return entity ? dynamic_cast<const Proxy*>(entity->get_proxy()) : nullptr;
}

/// Whether the entity's body lives in another world than this one.
bool hasForeignBody(const Entity* entity, const World* world)
{
    const Proxy* proxy = proxyOf(entity);
    return proxy && proxy->getBody() && proxy->getWorld() != world;
}

} // namespace

Joint::Joint(Entity* a, Entity* b, World* world, bool connectedCollisions)
    : entityA_(a), entityB_(b), connectedCollisions_(connectedCollisions)
{
    if (world)
        world_ = SharedPtr<World>::fromBlock(ReferenceBlock::of(world));
    if (a == b) {
        entityA_ = entityB_ = nullptr;
        reportError(1, "Joint connected twice to one body. Joint will have no effect");
    }
    // Bullet's island building follows a constraint into the other world's bodies.
    if (hasForeignBody(a, world) || hasForeignBody(b, world)) {
        entityA_ = entityB_ = nullptr;
        reportError(1, "Cannot join bodies of two different worlds");
    }
    watch(entityA_, proxyA_);
    watch(entityB_, proxyB_);
}

Joint::~Joint()
{
    removeConstraint();
    letGo(entityA_, proxyA_);
    letGo(entityB_, proxyB_);
}

World* Joint::getWorld() const
{
    return world_.get();
}

void Joint::adopt()
{
    // The first strong reference: fromBlock would refuse a block whose count is still 0.
    self_ = SharedPtr<Joint>(this);
}

void Joint::watch(Entity* entity, WeakPtr<Proxy>& proxy)
{
    if (entity == nullptr)
        return;
    entity->addObserver(this, NT_DESTRUCTION, nullptr, &Joint::onEntityDestroyed);
    if (auto* p = dynamic_cast<Proxy*>(entity->get_proxy())) {
        p->addJoint(this);
        proxy = SharedPtr<Proxy>::fromBlock(ReferenceBlock::of(p));
    }
}

void Joint::letGo(Entity*& entity, WeakPtr<Proxy>& proxy)
{
    if (entity)
        entity->removeObserver(this, NT_DESTRUCTION);
    entity = nullptr;
    if (Proxy* p = proxy.get())
        p->removeJoint(this);
    proxy.reset();
}

void Joint::onEntityDestroyed(const void* source)
{
    if (source == nullptr)
        return;
    if (source == entityA_)
        letGo(entityA_, proxyA_);
    else if (source == entityB_)
        letGo(entityB_, proxyB_);
    else
        return;
    // With no entity left the rebuild only takes the constraint out: a script may still hold
    // the joint, and its constraint must not outlive the bodies it names.
    rebuild();
    if (entityA_ == nullptr && entityB_ == nullptr) {
        SharedPtr<Joint> last = std::move(self_);
    }
}

btRigidBody* Joint::bodyOf(const Entity* entity) const
{
    // An entity may have taken a proxy of another world since the joint was made.
    const Proxy* proxy = proxyOf(entity);
    return proxy && proxy->getWorld() == getWorld() ? proxy->getBody() : nullptr;
}

void Joint::removeConstraint()
{
    if (constraint_ == nullptr)
        return;
    if (World* world = getWorld())
        world->getDynamicsWorld()->removeConstraint(constraint_);
    delete constraint_;
    constraint_ = nullptr;
}

void Joint::rebuild()
{
    bodyA_ = bodyOf(entityA_);
    bodyB_ = bodyOf(entityB_);
    removeConstraint();
    World* world = getWorld();
    // Without a world there is nowhere to put a constraint.
    if (world == nullptr || (bodyA_ == nullptr && bodyB_ == nullptr)) {
        createConstraint(nullptr, nullptr);
        return;
    }
    constraint_ = createConstraint(bodyA_, bodyB_);
    if (constraint_)
        world->getDynamicsWorld()->addConstraint(constraint_, !connectedCollisions_);
}

void Joint::setBreakingThreshold(float value)
{
    if (constraint_)
        constraint_->setBreakingImpulseThreshold(value);
}

float Joint::getBreakingThreshold() const
{
    return constraint_ ? constraint_->getBreakingImpulseThreshold() : 0.0f;
}

void Joint::enable()
{
    if (constraint_)
        constraint_->setEnabled(true);
}

void Joint::disable()
{
    if (constraint_)
        constraint_->setEnabled(false);
}

bool Joint::enabled() const
{
    return constraint_ && constraint_->isEnabled();
}

Vector3 Joint::entityLocalPoint(const Entity* entity, const Vector3& point)
{
    if (entity == nullptr)
        return Vector3();
    const Vector3 relative = point - entity->get_position();
    return entity->get_quaternion().inverse().rotVector3(relative);
}

btTransform Joint::frameFromAxis(const Vector3& pivot, const Vector3& axis)
{
    return btTransform(toBt(axis.rotationTo(Vector3(-1.0f, 0.0f, 0.0f))), toBt(pivot));
}

void Joint::defaultFrames(const Entity* a, const Entity* b, btTransform& frameA, btTransform& frameB)
{
    const Vector3 pa = a ? a->get_position() : Vector3();
    const Vector3 pb = b ? b->get_position() : Vector3();
    Vector3 axis = pb - pa;
    axis.normalize();
    frameA = frameFromAxis(Vector3(), axis);
    frameB = frameFromAxis(pa - pb, axis);
}

} // namespace qalder
