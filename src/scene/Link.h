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

    /// Runs the walks that adds put off, so every linked entity is where its owners place it:
    /// before a frame's physics, collection and picking, and when a waiting entity is read or
    /// written. Does nothing inside a propagation. Game job only.
    static void runDeferredWalks();

    using Child = LinkChild;

private:
    struct Walk;

    void ownerChanged(const void* source, Observable::UpdateType type);
    /// Walks the records from next - 1 down to end; placing: the walk of an add.
    void propagate(uint32_t next, uint32_t end, bool placing);
    /// Puts off the walk over every record: the children (and what hangs below them) are
    /// marked as waiting for it; false, leaving everything as it was, when one of them has
    /// other observers.
    bool deferWalk();
    /// Leaves the list of put-off walks, when in it.
    void undefer();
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
    /// placing: the child is being placed by an add.
    void moveChild(uint32_t i, bool placing);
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
    /// Whether this Link's walk over every record is put off; its place in deferredLinks_.
    bool deferred_ = false;
    uint32_t deferredSlot_ = 0;
    /// Links whose walks adds put off, in the order put off; a destroyed one leaves null.
    static std::vector<Link*> deferredLinks_;
    static uint32_t deferredCount_;
    /// The child an add's walk on this thread is notifying: its own Link puts its walk off.
    /// Building a chain from the tail up would otherwise move the whole chain below at every add.
    static thread_local const Entity* placedChild_;
    static thread_local bool runningDeferred_;
};

} // namespace qalder
