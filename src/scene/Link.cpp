#include "scene/Link.h"

#include "core/Log.h"
#include "scene/EntityProxy.h"

#include <vector>

namespace qalder {

Link::Link(Entity* owner) : owner_(owner)
{
    if (owner_ == nullptr)
        return;
    owner_->addObserver(this, NT_UPDATE, &Link::ownerChanged);
    owner_->addObserver(this, NT_DESTRUCTION, nullptr, &Link::ownerDestroyed);
}

Link::~Link()
{
    detach();
}

void Link::detach()
{
    children_.clear();
    if (owner_)
        owner_->removeObserver(this, NT_BOTH);
    owner_ = nullptr;
}

void Link::ownerDestroyed(const void* /*source*/)
{
    detach();
}

uint32_t Link::findChild(const Entity* child)
{
    for (uint32_t i = children_.count(); i-- > 0;) {
        Entity* live = children_[i].child.get();
        if (live == nullptr) {
            children_.setSorted(false);
            children_.removeAt(i);
            continue;
        }
        if (live == child)
            return i;
    }
    return children_.count();
}

void Link::add(Entity* child, qLinkMode mode, uint8_t mask)
{
    if (child == nullptr || owner_ == nullptr || child == owner_)
        return;
    if (findChild(child) != children_.count())
        return;
    if (leadsTo(child, owner_)) {
        Logger::warning("Child links back to the owner! Ignoring call.");
        return;
    }
    Child record{WeakPtr<Entity>(SharedPtr<Entity>::fromBlock(ReferenceBlock::of(child))),
                 mode == LM_CHILD ? child->get_xForm() : maskedOwnerTransform(mask), mode, mask};
    children_.add(record);
    if (mode != LM_RELATIVE)
        owner_->notify(mask);
}

bool Link::leadsTo(Entity* from, const Entity* target)
{
    // Links held by their entities; each entity is entered once so an existing loop ends.
    std::vector<Entity*> pending{from};
    std::vector<const Entity*> seen{from};
    while (!pending.empty()) {
        Entity* entity = pending.back();
        pending.pop_back();
        const Link* link = entity->findLink();
        if (link == nullptr)
            continue;
        for (const Child& record : link->children_) {
            Entity* next = record.child.get();
            if (next == nullptr)
                continue;
            if (next == target)
                return true;
            bool known = false;
            for (const Entity* e : seen)
                known = known || e == next;
            if (!known) {
                seen.push_back(next);
                pending.push_back(next);
            }
        }
    }
    return false;
}

void Link::remove(Entity* child)
{
    uint32_t index = findChild(child);
    if (index == children_.count())
        return;
    children_.setSorted(false);
    children_.removeAt(index);
}

Transform Link::maskedOwnerTransform(uint8_t mask) const
{
    const Transform& owner = owner_->get_xForm();
    Transform masked;
    if (mask & LT_TRANSLATION)
        masked.setPosition(owner.get_position());
    if (mask & LT_ROTATION)
        masked.setRotation(owner.get_quaternion());
    if (mask & LT_SCALE)
        masked.setScale(owner.get_scale());
    return masked;
}

void Link::ownerChanged(const void* /*source*/, Observable::UpdateType /*type*/)
{
    // add refuses cycles through the Links entities hold, but a Link kept after its owner
    // dropped it, or a child's observer that moves the owner, can still bring a change back
    // round while this Link propagates. That is passed on (it may be on purpose), but only a
    // few levels deep, so it cannot recurse until the stack runs out.
    if (propagationDepth_ >= MaxPropagationDepth || owner_ == nullptr)
        return;
    // A child's observer may drop this Link (the owner's set_link), or the owner itself.
    SharedPtr<Link> self = SharedPtr<Link>::fromBlock(ReferenceBlock::of(this));
    SharedPtr<Entity> owner = SharedPtr<Entity>::fromBlock(ReferenceBlock::of(owner_));
    // A fatal error in a child's observer must not leave the depth raised.
    struct DepthGuard
    {
        uint32_t& depth;
        explicit DepthGuard(uint32_t& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(propagationDepth_);
    // The count is read again at every step: a child's observers may add or remove records.
    for (uint32_t i = children_.count(); i-- > 0 && owner_ != nullptr;) {
        if (i >= children_.count())
            continue;
        SharedPtr<Entity> child = children_[i].child.lock();
        if (!child) {
            children_.setSorted(false);
            children_.removeAt(i);
            continue;
        }
        Child& record = children_[i];
        const uint8_t mask = record.mask;
        Transform moved = maskedOwnerTransform(mask);
        if (record.mode == LM_CHILD) {
            moved = moved * record.stored;
        } else if (record.mode == LM_RELATIVE) {
            Transform current = child->get_xForm();
            // A simulated child starts from its body's pose.
            if (EntityProxy* proxy = child->get_proxy()) {
                current.setPosition(proxy->getBodyPosition() - proxy->getPositionOffset());
                current.setRotation(proxy->getWorldRotation());
            }
            Transform next = current * (record.stored.inverse() * moved);
            record.stored = moved;
            moved = next;
        }
        Transform& target = child->transform();
        if (mask & LT_ROTATION)
            target.setRotation(moved.get_quaternion());
        if (mask & LT_TRANSLATION)
            target.setPosition(moved.get_position());
        if (mask & LT_SCALE)
            target.setScale(moved.get_scale());
        child->notify(mask);
    }
}

} // namespace qalder
