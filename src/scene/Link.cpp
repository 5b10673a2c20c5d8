#include "scene/Link.h"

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
    Child record{WeakPtr<Entity>(SharedPtr<Entity>::fromBlock(ReferenceBlock::of(child))),
                 mode == LM_CHILD ? child->get_xForm() : maskedOwnerTransform(mask), mode, mask};
    children_.add(record);
    if (mode != LM_RELATIVE)
        owner_->notify(mask);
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
    // A cycle of links (A moves B moves A) would recurse until the stack ran out. A change
    // that comes back round while this Link propagates is still passed on (a child's observer
    // may move the owner on purpose), but only a few levels deep.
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
            // A simulated child would start from its body's pose here once physics exists.
            Transform current = child->get_xForm();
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
