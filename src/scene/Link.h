#pragma once

#include "core/Array.h"
#include "core/Observable.h"
#include "core/SharedPtr.h"
#include "math/Transform.h"
#include "scene/Entity.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace qalder {

/// How a linked child follows its owner.
enum qLinkMode : int32_t
{
    LM_OVERRIDE = 1,
    LM_RELATIVE = 2,
    LM_CHILD = 3,
};

/// One child of a Link.
struct LinkChild
{
    WeakPtr<Entity> child;
    /// The child's address, which the Link's index is keyed by; still set once the child died.
    const Entity* key;
    /// LM_CHILD: the child's offset from the owner; LM_RELATIVE: the owner's masked transform
    /// at the last propagation; LM_OVERRIDE: the owner's masked transform at add, not read.
    Transform stored;
    qLinkMode mode;
    uint8_t mask;
};
Q_BITWISE_MOVABLE(LinkChild);

/// Keeps child entities in step with the entity that owns it: an observer of the owner that,
/// on every change, recomputes each child by its mode and mask and notifies it. Children are
/// held weakly and dropped once they have died; an index by address finds a child in constant
/// time. Made only by Entity::get_link. Game job only.
class Link : public qRefBase, public qObserver
{
public:
    explicit Link(Entity* owner);
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() override;

    /// Ignores a null child, the owner itself, a child already linked and a Link whose owner
    /// is gone; warns and ignores a child whose own links lead back to the owner. Unless the
    /// mode is LM_RELATIVE, records of dead children are dropped and the owner is notified
    /// with the mask; this Link answers that notification by placing the new child only (the
    /// others are where the last change of the owner put them).
    void add(Entity* child, qLinkMode mode = LM_OVERRIDE, uint8_t mask = LT_ALL);
    /// Removes the child's record (the last record takes its place); unknown children are ignored.
    void remove(Entity* child);
    /// Records, those of children that died since the last propagation included.
    uint32_t count() const { return children_.count(); }
    /// The child of record i, or null when it has died; fatal "Array index out of range!"
    /// for i >= count.
    Entity* get(uint32_t i) const { return children_[i].child.get(); }
    /// Null once the owner has been destroyed.
    Entity* getOwner() const { return owner_; }

    using Child = LinkChild;

private:
    struct Walk;

    void ownerChanged(const void* source, Observable::UpdateType type);
    void ownerDestroyed(const void* source);
    void detach();
    /// The child's record, count() when absent.
    uint32_t findChild(const Entity* child) const;
    /// Removes record i: the last record takes its place.
    void removeRecord(uint32_t i);
    /// Removes the records of dead children from the last down, as a walk would; nothing to
    /// do when no linked child died since the last time.
    void dropDeadRecords();
    /// Recomputes the child of record i and notifies it; drops the record when the child died.
    void moveChild(uint32_t i);
    /// Whether target is reached from `from` through the Links the entities hold.
    static bool leadsTo(Entity* from, const Entity* target);
    Transform maskedOwnerTransform(uint8_t mask) const;

    Entity* owner_;
    Array<Child> children_;
    std::unordered_map<const Entity*, uint32_t> index_;
    /// Entity::linkedChildDeaths when this Link last had no record of a dead child.
    uint64_t sweptAt_;
    /// The child an add's notification of the owner is to place; null otherwise.
    const Entity* placing_ = nullptr;
    static constexpr uint32_t MaxPropagationDepth = 8;
    /// Walks of this Link pending or running in the current propagation.
    uint32_t propagationDepth_ = 0;
    /// The walks of the propagation running on this thread; null outside one.
    static thread_local std::vector<Walk>* pendingWalks_;
};

} // namespace qalder
