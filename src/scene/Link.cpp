#include "scene/Link.h"

#include "core/Log.h"
#include "scene/EntityProxy.h"

#include <unordered_set>
#include <vector>

namespace qalder {

Link::Link(Entity* owner) : owner_(owner), sweptAt_(Entity::linkedChildDeaths())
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
    undefer();
    for (const Child& record : children_) {
        if (Entity* child = record.child.get())
            --child->linkRecords_;
    }
    children_.clear();
    index_.clear();
    if (owner_)
        owner_->removeObserver(this, NT_BOTH);
    owner_ = nullptr;
}

void Link::ownerDestroyed(const void* /*source*/)
{
    detach();
}

uint32_t Link::findChild(const Entity* child) const
{
    // A record's weak reference keeps its child's memory (the reference block shares the
    // allocation), so no other entity can come to live at a linked child's address.
    auto found = index_.find(child);
    return found == index_.end() ? children_.count() : found->second;
}

void Link::removeRecord(uint32_t i)
{
    index_.erase(children_[i].key);
    const uint32_t last = children_.count() - 1;
    if (i != last)
        index_[children_[last].key] = i;
    children_.setSorted(false);
    children_.removeAt(i);
}

void Link::add(Entity* child, qLinkMode mode, uint8_t mask)
{
    if (child == nullptr || owner_ == nullptr || child == owner_)
        return;
    if (findChild(child) != children_.count())
        return;
    // Both are placed where the walks put off for them leave them before the add reads them.
    if (owner_->staleMark_ != 0)
        owner_->catchUp();
    if (child->staleMark_ != 0)
        child->catchUp();
    // An owner that is nobody's child cannot be reached from the child: no search then.
    if (owner_->linkRecords_ != 0 && leadsTo(child, owner_)) {
        Logger::warning("Child links back to the owner! Ignoring call.");
        return;
    }
    Child record{WeakPtr<Entity>(SharedPtr<Entity>::fromBlock(ReferenceBlock::of(child))), child,
                 mode == LM_CHILD ? child->get_xForm() : maskedOwnerTransform(mask), mode, mask};
    // Most links hold one child (chains, attachments): the first record alone, not the
    // array's usual ten.
    if (children_.capacity() == 0)
        children_.setCapacity(1);
    index_[child] = children_.add(record);
    ++child->linkRecords_;
    if (mode == LM_RELATIVE)
        return;
    dropDeadRecords();
    // The owner's observers hear of the add; this Link's own answer places only the new child
    // (and its subtree), so an add costs the same however many children there are.
    struct Placing
    {
        const Entity*& placing;
        Placing(const Entity*& p, const Entity* child) : placing(p) { placing = child; }
        ~Placing() { placing = nullptr; }
    } placing(placing_, child);
    owner_->notify(mask);
}

void Link::dropDeadRecords()
{
    const uint64_t deaths = Entity::linkedChildDeaths();
    if (deaths == sweptAt_)
        return;
    for (uint32_t i = children_.count(); i-- > 0;) {
        if (children_[i].child.get() == nullptr)
            removeRecord(i);
    }
    sweptAt_ = deaths;
}

bool Link::leadsTo(Entity* from, const Entity* target)
{
    // A child without children of its own (the usual add) leads nowhere: nothing to allocate.
    const Link* first = from->findLink();
    if (first == nullptr || first->children_.count() == 0)
        return false;
    // Links held by their entities; each entity is entered once so an existing loop ends.
    std::vector<Entity*> pending{from};
    std::unordered_set<const Entity*> seen{from};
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
            if (seen.insert(next).second)
                pending.push_back(next);
        }
    }
    return false;
}

void Link::remove(Entity* child)
{
    uint32_t index = findChild(child);
    if (index == children_.count())
        return;
    --child->linkRecords_;
    removeRecord(index);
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

/// One Link's pass over its records from next - 1 down to end. Holds the Link and its owner:
/// a child's observer may drop either.
struct Link::Walk
{
    SharedPtr<Link> link;
    SharedPtr<Entity> owner;
    uint32_t next;
    uint32_t end;
    /// Entity::linkedChildDeaths at the start of a walk over every record; never read for the
    /// walk that places an added child.
    uint64_t deathsAtStart;
    bool whole;
    bool placing;
};

thread_local std::vector<Link::Walk>* Link::pendingWalks_ = nullptr;
std::vector<Link*> Link::deferredLinks_;
uint32_t Link::deferredCount_ = 0;
thread_local const Entity* Link::placedChild_ = nullptr;
thread_local bool Link::runningDeferred_ = false;

void Link::ownerChanged(const void* /*source*/, Observable::UpdateType /*type*/)
{
    // add refuses cycles through the Links entities hold, but a Link kept after its owner
    // dropped it, or a child's observer that moves the owner, can still bring a change back
    // round while this Link propagates. That is passed on (it may be on purpose), but only a
    // few walks deep, so it cannot go on for ever.
    if (propagationDepth_ >= MaxPropagationDepth || owner_ == nullptr)
        return;
    if (placing_) {
        // The first change heard during an add is the add's own notification.
        const uint32_t end = findChild(placing_);
        placing_ = nullptr;
        if (end != children_.count())
            propagate(end + 1, end, true);
        return;
    }
    // The owner was just placed by an add: what hangs below it follows later, in one walk
    // however many adds above it come before that.
    if (owner_ == placedChild_ && deferWalk())
        return;
    undefer();
    propagate(children_.count(), 0, false);
}

void Link::propagate(uint32_t next, uint32_t end, bool placing)
{
    Walk walk{SharedPtr<Link>::fromBlock(ReferenceBlock::of(this)),
              SharedPtr<Entity>::fromBlock(ReferenceBlock::of(owner_)),
              next,
              end,
              Entity::linkedChildDeaths(),
              end == 0 && next == children_.count(),
              placing};
    ++propagationDepth_;
    // Inside a propagation a child's Link only queues its walk: the walk on top of the list
    // runs next, so children are still visited depth-first, and a deep chain needs no stack.
    if (pendingWalks_) {
        pendingWalks_->push_back(std::move(walk));
        return;
    }
    // Kept from one propagation to the next: a deep chain's walk grows the list once.
    static thread_local std::vector<Walk> walks;
    walks.push_back(std::move(walk));
    // A fatal error in a child's observer must not leave depths raised or the list installed.
    struct Unwind
    {
        Unwind() { pendingWalks_ = &walks; }
        ~Unwind()
        {
            pendingWalks_ = nullptr;
            // Released from a list of their own: a destructor may start a propagation.
            std::vector<Walk> left;
            left.swap(walks);
            for (Walk& walk : left)
                --walk.link->propagationDepth_;
            if (left.empty())
                left.swap(walks);
        }
    } unwind;
    while (!walks.empty()) {
        Walk& top = walks.back();
        Link* link = top.link.get();
        if (top.next <= top.end || link->owner_ == nullptr) {
            --link->propagationDepth_;
            // Every record was visited: a child that died before the walk began is dropped.
            if (top.whole && link->owner_ && top.deathsAtStart > link->sweptAt_)
                link->sweptAt_ = top.deathsAtStart;
            // Released outside the list: a destructor may queue further walks.
            Walk done = std::move(top);
            walks.pop_back();
            continue;
        }
        // The count is read again at every step: a child's observers may add or remove records.
        const uint32_t i = --top.next;
        if (i < link->children_.count())
            link->moveChild(i, top.placing);
    }
}

bool Link::deferWalk()
{
    // Marks stop at an entity already marked in this round: all below it is marked too. Only
    // entities that nobody but their own Link watches may wait: any other observer hears of
    // the change at once, as without the wait.
    const uint64_t round = Entity::staleRound_.load(std::memory_order_relaxed);
    static std::vector<Entity*> waiting;
    static std::vector<const Link*> links;
    waiting.clear();
    links.clear();
    links.push_back(this);
    while (!links.empty()) {
        const Link* link = links.back();
        links.pop_back();
        for (const Child& record : link->children_) {
            Entity* child = record.child.get();
            if (child == nullptr || child->staleMark_ == round)
                continue;
            const Link* own = child->findLink();
            if (own && own->owner_ != child)
                own = nullptr;
            if (child->updateObserverCount() != (own ? 1u : 0u))
                return false;
            waiting.push_back(child);
            if (own)
                links.push_back(own);
        }
    }
    for (Entity* child : waiting)
        child->staleMark_ = round;
    if (!deferred_ && children_.count() != 0) {
        deferred_ = true;
        deferredSlot_ = static_cast<uint32_t>(deferredLinks_.size());
        deferredLinks_.push_back(this);
        ++deferredCount_;
    }
    return true;
}

void Link::undefer()
{
    if (!deferred_)
        return;
    deferred_ = false;
    deferredLinks_[deferredSlot_] = nullptr;
    --deferredCount_;
}

void Link::runDeferredWalks()
{
    if (deferredLinks_.empty() || runningDeferred_ || pendingWalks_)
        return;
    struct Running
    {
        Running() { runningDeferred_ = true; }
        ~Running() { runningDeferred_ = false; }
    } running;
    while (deferredCount_ != 0) {
        // Newest first, and first those whose owner is in place: a chain built from its tail
        // up put off its head's walk last, and that one walk does all the others'.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = deferredLinks_.size(); i-- > 0;) {
                // An observer may have destroyed Links (or put off new walks) meanwhile.
                if (i >= deferredLinks_.size() || deferredLinks_[i] == nullptr)
                    continue;
                Link* link = deferredLinks_[i];
                const Entity* owner = link->owner_;
                if (pass == 0 && owner && owner->staleMark_ == Entity::staleRound_.load(std::memory_order_relaxed))
                    continue;
                link->undefer();
                if (owner && link->propagationDepth_ < MaxPropagationDepth)
                    link->propagate(link->children_.count(), 0, false);
            }
        }
    }
    deferredLinks_.clear();
    // Every mark of the round is done with: entities a walk missed (a link removed since) stay
    // where they are.
    Entity::staleRound_.fetch_add(1, std::memory_order_relaxed);
}

void Link::moveChild(uint32_t i, bool placing)
{
    SharedPtr<Entity> child = children_[i].child.lock();
    if (!child) {
        removeRecord(i);
        return;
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
    // Written as it stands: transform() would run the put-off walks first.
    Transform& target = child->xForm_;
    if (mask & LT_ROTATION)
        target.setRotation(moved.get_quaternion());
    if (mask & LT_TRANSLATION)
        target.setPosition(moved.get_position());
    if (mask & LT_SCALE)
        target.setScale(moved.get_scale());
    // A child of several Links waits until all of them have walked.
    if (child->linkRecords_ == 1)
        child->staleMark_ = 0;
    if (!placing) {
        child->notify(mask);
        return;
    }
    struct Placed
    {
        const Entity* before;
        explicit Placed(const Entity* child) : before(placedChild_) { placedChild_ = child; }
        ~Placed() { placedChild_ = before; }
    } placed(child.get());
    child->notify(mask);
}

} // namespace qalder
