#include "scene/OctreePartition.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/TaskGroup.h"
#include "core/ThreadPool.h"
#include "math/ShapeIntersection.h"
#include "scene/BoundingVolume.h"
#include "scene/PartitionQuery.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace qalder {

namespace {

const Shape* volumeShape(const Object* object)
{
    BoundingVolume* volume = object->getVolume();
    return volume ? volume->getShape() : nullptr;
}

/// A node may hold a shape whose bound its box contains (inclusive). The bound is what the
/// box-against-shape containment tests compare anyway, and it works for every shape kind.
bool boxContains(const AABox& box, const AABox& bounds)
{
    return containsAABoxAABox(box, bounds);
}

/// The object's world bounds as it keeps them.
AABox boundsOf(const Object* object)
{
    const WorldBounds& kept = object->getWorldBounds();
    return AABox(kept.min, kept.max);
}

/// Below this many objects in the tree, a collection walks it on the calling thread: waking the
/// workers and gathering their results cost more than they saved. Measured on the eight views
/// of the benchmark layout: at 10,000 boxes one thread took 0.45 ms and eight workers 1.1 ms,
/// at 30,000 both about 1.15 ms, at 50,000 one thread 1.9 ms and eight workers 1.45 ms.
constexpr uint32_t DefaultFanOutObjects = 30000;

/// Counts removal hooks in progress on a root for the length of a scope.
class HookScope
{
public:
    explicit HookScope(uint32_t& depth) : depth_(depth) { ++depth_; }
    ~HookScope() { --depth_; }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    uint32_t& depth_;
};

} // namespace

OctreePartition::OctreePartition() : pool_(&globalThreadPool), fanOutObjects_(DefaultFanOutObjects) {}

OctreePartition::OctreePartition(uint32_t minChildObjects, uint32_t maxObjects, float looseness)
    : maxObjects_(maxObjects),
      minChildObjects_(minChildObjects),
      pool_(&globalThreadPool),
      fanOutObjects_(DefaultFanOutObjects)
{
    // Past a half, children stick out of their parent (and a grown root is smaller than the
    // top it adopts), so queries that prune by a node's box miss what sticks out.
    if (looseness >= 0.0f && looseness <= 0.5f)
        looseness_ = looseness;
    else
        Logger::warning("Octree looseness must lie between 0 and 0.5! Using 0.01.");
}

OctreePartition::OctreePartition(const AABox& box, OctreePartition* parent)
    : box_(box),
      parent_(parent),
      maxObjects_(parent->maxObjects_),
      minChildObjects_(parent->minChildObjects_),
      looseness_(parent->looseness_),
      pool_(parent->pool_),
      fanOutObjects_(parent->fanOutObjects_)
{
    setOwner(parent->getOwner());
}

OctreePartition::~OctreePartition()
{
    for (OctreePartition* child : children_)
        delete child;
    children_.clear();
}

Partition* OctreePartition::getChild(uint32_t index) const
{
    return children_[index];
}

uint32_t OctreePartition::getOwnObjectCount() const
{
    uint32_t descendants = 0;
    for (const OctreePartition* child : children_)
        descendants += child->getObjectCount();
    return getObjectCount() - descendants;
}

void OctreePartition::setThreadPool(ThreadPool* pool)
{
    ThreadPool* chosen = pool ? pool : &globalThreadPool;
    // Set from the root, so every node shares the root's pool and a tree that has it already
    // (a renderer sets it before each collection) is not walked again.
    OctreePartition* top = root();
    if (top->pool_ == chosen)
        return;
    std::vector<OctreePartition*> pending{top};
    while (!pending.empty()) {
        OctreePartition* node = pending.back();
        pending.pop_back();
        node->pool_ = chosen;
        for (OctreePartition* child : node->children_)
            pending.push_back(child);
    }
}

OctreePartition* OctreePartition::root()
{
    OctreePartition* node = this;
    while (node->parent_)
        node = node->parent_;
    return node;
}

OctreePartition* OctreePartition::deepestContaining(const AABox& bounds)
{
    OctreePartition* node = this;
    for (;;) {
        OctreePartition* next = nullptr;
        for (OctreePartition* child : node->children_) {
            if (boxContains(child->box_, bounds)) {
                next = child;
                break;
            }
        }
        if (next == nullptr)
            return node;
        node = next;
    }
}

OctreePartition* OctreePartition::relocate(Object* object)
{
    const Shape* shape = volumeShape(object);
    OctreePartition* target = shape ? deepestContaining(boundsOf(object)) : this;
    target->moveHere(object);
    return target;
}

// ---------------------------------------------------------------------------------------------
// Adding, removing, moving

void OctreePartition::add(Object* object)
{
    if (object == nullptr)
        return;
    const Shape* shape = volumeShape(object);
    OctreePartition* target = shape ? deepestContaining(boundsOf(object)) : this;
    bool already = object->getPartition() != nullptr;
    target->Partition::add(object);
    target->noteArrival(object);
    if (!already && root()->hookDepth_ == 0)
        target->splitCheck();
}

void OctreePartition::remove(Object* object)
{
    OctreePartition* top = root();
    {
        // The removal hook may take further objects out of the scene; those removals change no
        // structure, so this node survives until the flat removal has finished with it.
        HookScope hooks(top->hookDepth_);
        Partition::remove(object);
    }
    if (top->hookDepth_ != 0) {
        top->checksSkipped_ = true;
        return;
    }
    // Collapsing first: it may delete this node, never the root, and a merge afterwards only
    // needs the root. Removals made by the hook may have thinned any part of the tree.
    if (top->checksSkipped_) {
        top->checksSkipped_ = false;
        top->tidy();
    } else {
        collapseCheck();
    }
    top->mergeRootAndTidy();
}

void OctreePartition::moveHere(Object* object)
{
    Partition::moveHere(object);
    noteArrival(object);
}

void OctreePartition::noteArrival(const Object* object)
{
    if (parent_ == nullptr && object && object->getPartition() == this && volumeShape(object))
        splitFutile_ = false;
}

void OctreePartition::objectMoved(Object* object, Observable::UpdateType /*type*/)
{
    if (object == nullptr || object->getPartition() != this)
        return;
    // The root's objects are what its split check places: one with a new volume may now fit.
    noteArrival(object);
    OctreePartition* top = root();
    OctreePartition* from = nullptr;
    OctreePartition* to = nullptr;
    if (volumeShape(object) != nullptr) {
        const AABox bounds = boundsOf(object);
        from = this;
        while (from->parent_ && !boxContains(from->box_, bounds))
            from = from->parent_;
        to = from->deepestContaining(bounds);
    } else {
        from = to = top;
    }
    // Inside the same node nothing changes.
    if (to == this)
        return;
    to->moveHere(object);
    if (top->hookDepth_ != 0) {
        top->checksSkipped_ = true;
        return;
    }
    const bool fromRoot = from == top;
    // This node is still alive here; after the collapse check neither it nor the target may
    // be, but the object's own pointer names the node that now holds it.
    collapseCheck();
    auto* holder = static_cast<OctreePartition*>(object->getPartition());
    if (holder && holder->splitCheck())
        return;
    if (fromRoot)
        top->mergeRootAndTidy();
}

void OctreePartition::clear()
{
    OctreePartition* top = root();
    HookScope hooks(top->hookDepth_);
    Partition::clear();
    for (OctreePartition* child : children_)
        child->clear();
    // The nodes stay, empty, whatever the hooks did.
    top->checksSkipped_ = false;
}

// ---------------------------------------------------------------------------------------------
// Splitting and growing

bool OctreePartition::splitCheck()
{
    if (getOwnObjectCount() <= maxObjects_)
        return false;
    if (parent_) {
        if (!children_.isEmpty())
            return false;
        splitLeaf();
        return true;
    }
    // Each check reads every object the root holds: with only objects that have no volume
    // there, checking again on every add would make adding linear in their number.
    if (splitFutile_)
        return false;
    const bool changed = children_.isEmpty() ? splitRootFirst() : growRoot();
    splitFutile_ = !changed;
    return changed;
}

void OctreePartition::createChildren()
{
    const Vector3 size = box_.max - box_.min;
    const Vector3 centre = (box_.max + box_.min) * 0.5f;
    const Vector3 hi = centre + size * looseness_;
    const Vector3 lo = centre - size * looseness_;
    children_.setCapacity(8);
    for (int k = 0; k < 8; ++k) {
        Vector3 low((k & 4) ? lo.x : box_.min.x, (k & 2) ? lo.y : box_.min.y, (k & 1) ? lo.z : box_.min.z);
        Vector3 high((k & 4) ? box_.max.x : hi.x, (k & 2) ? box_.max.y : hi.y, (k & 1) ? box_.max.z : hi.z);
        children_.add(new OctreePartition(AABox(low, high), this));
    }
}

void OctreePartition::splitLeaf()
{
    createChildren();
    PartitionQuery held;
    Partition::collect(held);
    // The children get no split check of their own: they split on their next add or move.
    for (Object* object : held.results) {
        if (volumeShape(object) == nullptr)
            continue;
        OctreePartition* target = deepestContaining(boundsOf(object));
        if (target != this)
            target->moveHere(object);
    }
}

bool OctreePartition::splitRootFirst()
{
    if (!children_.isEmpty())
        reportError(1, "Cannot call this function with children");
    PartitionQuery held;
    Partition::collect(held);
    constexpr float infinity = std::numeric_limits<float>::infinity();
    AABox bound(Vector3(infinity, infinity, infinity), Vector3(-infinity, -infinity, -infinity));
    bool any = false;
    for (Object* object : held.results) {
        if (volumeShape(object) != nullptr) {
            const AABox b = boundsOf(object);
            bound.min = Vector3(std::min(bound.min.x, b.min.x), std::min(bound.min.y, b.min.y),
                                std::min(bound.min.z, b.min.z));
            bound.max = Vector3(std::max(bound.max.x, b.max.x), std::max(bound.max.y, b.max.y),
                                std::max(bound.max.z, b.max.z));
            any = true;
        }
    }
    if (!any)
        return false;

    // The top node is a cube around everything held.
    const Vector3 centre = (bound.min + bound.max) * 0.5f;
    const Vector3 size = bound.max - bound.min;
    const float half = std::max(size.x, std::max(size.y, size.z)) * 0.5f;
    const Vector3 halves(half, half, half);
    auto* top = new OctreePartition(AABox(centre - halves, centre + halves), this);
    top->createChildren();
    children_.add(top);

    for (Object* object : held.results) {
        if (volumeShape(object) != nullptr) {
            OctreePartition* target = deepestContaining(boundsOf(object));
            if (target != this)
                target->moveHere(object);
        }
    }
    return true;
}

bool OctreePartition::growRoot()
{
    OctreePartition* oldTop = children_[0];
    const AABox topBox = oldTop->box_;
    PartitionQuery held;
    Partition::collect(held);

    // Which way the held objects stick out of the top node, per axis.
    int below[3] = {0, 0, 0};
    int above[3] = {0, 0, 0};
    for (Object* object : held.results) {
        if (volumeShape(object) == nullptr)
            continue;
        const AABox b = boundsOf(object);
        const float bMin[3] = {b.min.x, b.min.y, b.min.z};
        const float bMax[3] = {b.max.x, b.max.y, b.max.z};
        const float tMin[3] = {topBox.min.x, topBox.min.y, topBox.min.z};
        const float tMax[3] = {topBox.max.x, topBox.max.y, topBox.max.z};
        for (int axis = 0; axis < 3; ++axis) {
            if (tMin[axis] > bMin[axis])
                ++below[axis];
            else if (bMax[axis] > tMax[axis])
                ++above[axis];
        }
    }
    if (below[0] + below[1] + below[2] + above[0] + above[1] + above[2] == 0)
        return false;

    // The old top becomes one child of a node (0.5 + looseness) times larger, on the side
    // away from where most objects stick out.
    const Vector3 grown = (topBox.max - topBox.min) / (0.5f + looseness_);
    const float tMin[3] = {topBox.min.x, topBox.min.y, topBox.min.z};
    const float tMax[3] = {topBox.max.x, topBox.max.y, topBox.max.z};
    const float d[3] = {grown.x, grown.y, grown.z};
    float centre[3];
    for (int axis = 0; axis < 3; ++axis)
        centre[axis] = below[axis] < above[axis] ? tMax[axis] - looseness_ * d[axis]
                                                 : tMin[axis] + looseness_ * d[axis];
    const Vector3 middle(centre[0], centre[1], centre[2]);
    auto* top = new OctreePartition(AABox(middle - grown * 0.5f, middle + grown * 0.5f), this);
    top->createChildren();
    const int k = 4 * (below[0] >= above[0]) + 2 * (below[1] >= above[1]) + (below[2] >= above[2]);
    delete top->children_[k];
    top->children_[k] = oldTop;
    top->setObjectCount(oldTop->getObjectCount());
    oldTop->parent_ = top;
    children_[0] = top;

    // Sink what the new top contains, from a copy of its box: relocation must not depend on a
    // node that a merge could delete. The growth is kept: only a merge towards another child
    // than the old top may follow.
    const AABox newBox = top->box_;
    Array<OctreePartition*> targets;
    for (Object* object : held.results) {
        if (volumeShape(object) == nullptr || !boxContains(newBox, boundsOf(object)))
            continue;
        OctreePartition* target = deepestContaining(boundsOf(object));
        if (target == this)
            continue;
        target->moveHere(object);
        if (targets.find(target) == targets.count())
            targets.add(target);
    }
    for (OctreePartition* target : targets)
        target->splitCheck();
    mergeRoot(oldTop);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Collapsing and merging

bool OctreePartition::needsCollapse() const
{
    return !children_.isEmpty() && getObjectCount() < getOwnObjectCount() + minChildObjects_;
}

bool OctreePartition::collapseCheck()
{
    if (parent_ && parent_->collapseCheck())
        return true;
    if (!needsCollapse())
        return false;
    collapse();
    return true;
}

void OctreePartition::tidy()
{
    if (needsCollapse()) {
        collapse();
        return;
    }
    for (OctreePartition* child : children_)
        child->tidy();
}

void OctreePartition::collapse()
{
    PartitionQuery below;
    below.results.setCapacity(getObjectCount());
    for (OctreePartition* child : children_)
        child->collect(below);
    for (Object* object : below.results)
        moveHere(object);
    for (OctreePartition* child : children_)
        delete child;
    children_.clear();
}

void OctreePartition::mergeRootAndTidy()
{
    // The new top node may hold too few objects to be worth keeping.
    if (mergeRoot() && needsCollapse())
        collapse();
}

bool OctreePartition::mergeRoot(const OctreePartition* keep)
{
    if (parent_)
        reportError(1, "Only mergeRoot with the infinite partition");
    bool merged = false;
    // A loop where a recursion would follow: each round the top node gives way to its fullest
    // child.
    for (;;) {
        if (children_.isEmpty() || children_[0]->children_.isEmpty())
            return merged;
        OctreePartition* top = children_[0];
        uint32_t fullest = 0;
        for (uint32_t i = 1; i < top->children_.count(); ++i) {
            if (top->children_[i]->getObjectCount() > top->children_[fullest]->getObjectCount())
                fullest = i;
        }
        OctreePartition* survivor = top->children_[fullest];
        if (top->getObjectCount() - survivor->getObjectCount() > minChildObjects_)
            return merged;
        if (survivor == keep)
            return merged;

        PartitionQuery others;
        top->Partition::collect(others);
        for (uint32_t i = 0; i < top->children_.count(); ++i) {
            if (i != fullest)
                top->children_[i]->collect(others);
        }
        top->children_[fullest] = nullptr;
        survivor->parent_ = this;
        children_[0] = survivor;
        // Moved, never removed: the objects stay in the scene and hear nothing.
        for (Object* object : others.results)
            relocate(object);
        delete top;
        merged = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Collection

void OctreePartition::collect(PartitionQuery& query)
{
    if (children_.isEmpty()) {
        Partition::collect(query);
        return;
    }
    query.prepareShape(true);
    // A walk of views carries the views inside and the views open down the tree; the root's
    // box is never tested, so every view starts as the query has it.
    const uint64_t start = query.viewCount != 0 ? query.viewsInside | (uint64_t(query.viewsOpen) << 32) : uint64_t(0);
    if (getObjectCount() < fanOutObjects_) {
        void* slot = &query;
        collectJob(this, start, &slot, nullptr);
    } else {
        collectOnWorkers(query, start);
    }
    query.viewsInside = static_cast<uint32_t>(start);
    query.viewsOpen = static_cast<uint32_t>(start >> 32);
}

void OctreePartition::collectOnWorkers(PartitionQuery& query, uint64_t start)
{
    // One query per worker, the caller's own for worker 1; the copies take frames of the same
    // scratch heap and are merged and released here, on the caller's thread.
    constexpr int StackCopies = 15;
    // Lines of their own: each worker writes its copy's counters and result array per object.
    struct alignas(64) QueryCopy
    {
        std::optional<PartitionQuery> query;
    };
    const int workers = std::max(1, pool_->getThreadCount());
    QueryCopy stackCopies[StackCopies];
    void* stackSlots[StackCopies + 1];
    std::unique_ptr<QueryCopy[]> heapCopies;
    std::unique_ptr<void*[]> heapSlots;
    QueryCopy* copies = stackCopies;
    void** slots = stackSlots;
    if (workers - 1 > StackCopies) {
        heapCopies = std::make_unique<QueryCopy[]>(workers - 1);
        heapSlots = std::make_unique<void*[]>(workers);
        copies = heapCopies.get();
        slots = heapSlots.get();
    }
    slots[0] = &query;
    for (int i = 1; i < workers; ++i) {
        PartitionQuery& copy = copies[i - 1].query.emplace(query.allocator.getHeap());
        copy.shape = query.shape;
        copy.boundsTest = query.boundsTest;
        copy.preparedShape = query.preparedShape;
        for (Object::Type type : query.types)
            copy.types.add(type);
        copy.preFilter = query.preFilter;
        copy.postFilterFunction = query.postFilterFunction;
        copy.views = query.views;
        copy.viewCount = query.viewCount;
        copy.viewFilter = query.viewFilter;
        slots[i] = &copy;
    }

    if (Job* job = Job::create(&OctreePartition::collectJob, this, start))
        pool_->submitAndWait(job, slots);
    else
        collectJob(this, start, &slots[0], nullptr);

    uint32_t total = query.results.count();
    for (int i = 1; i < workers; ++i)
        total += copies[i - 1].query->results.count();
    if (total > query.results.capacity())
        query.results.setCapacity(total);
    for (int i = 1; i < workers; ++i) {
        PartitionQuery& copy = *copies[i - 1].query;
        query.objectsTested += copy.objectsTested;
        query.nodesVisited += copy.nodesVisited;
        for (Object* object : copy.results)
            query.results.add(object);
        copies[i - 1].query.reset();
    }
}

void OctreePartition::collectJob(void* userData, uint64_t argument, void** slot, TaskGroup* group)
{
    auto* node = static_cast<OctreePartition*>(userData);
    PartitionQuery& query = *static_cast<PartitionQuery*>(*slot);
    // A walk of views carries two masks (views inside below, views open); any other walk
    // whether the subtree lies wholly inside the shape.
    const bool viewed = query.viewCount != 0;
    const uint32_t inside = static_cast<uint32_t>(argument);
    const uint32_t open = static_cast<uint32_t>(argument >> 32);
    const bool whole = viewed ? open == 0 : argument != 0 || query.shape == nullptr;

    // Big subtrees go to the queue first, so other workers start on them while this one walks
    // the small ones (which cost less to walk than to queue) and feeds the node's own objects.
    Job* head = nullptr;
    Job* tail = nullptr;
    OctreePartition* here[8];
    uint64_t hereArgument[8];
    uint32_t hereCount = 0;
    const BoundsTest& test = query.boundsTest;
    for (OctreePartition* child : node->children_) {
        // A node wholly inside takes its subtree without a test per object; for views, a view
        // at a time, and a view the node cannot touch is left out below.
        uint64_t childArgument = 1;
        if (viewed) {
            uint32_t childInside = inside;
            uint32_t childOpen = open;
            query.classifyViews(child->box_.min, child->box_.max, childInside, childOpen);
            if ((childInside | childOpen) == 0)
                continue;
            childArgument = childInside | (uint64_t(childOpen) << 32);
        } else if (!whole && test.isActive()) {
            const BoundsTest::Result seen = test.classify(child->box_.min, child->box_.max);
            if (seen == BoundsTest::Outside)
                continue;
            childArgument = seen == BoundsTest::Inside ? 1 : 0;
        } else if (!whole) {
            if (!query.shape->intersects(child->box_))
                continue;
            childArgument = query.shape->contains(child->box_) ? 1 : 0;
        }
        Job* job = group && child->getObjectCount() > node->maxObjects_
                       ? Job::create(&OctreePartition::collectJob, child, childArgument)
                       : nullptr;
        if (job == nullptr) {
            // Without a job record the subtree is walked here too.
            here[hereCount] = child;
            hereArgument[hereCount++] = childArgument;
            continue;
        }
        if (tail)
            tail->setNext(job);
        else
            head = job;
        tail = job;
    }
    if (head)
        group->pool->submit(group, head);
    for (uint32_t i = 0; i < hereCount; ++i)
        collectJob(here[i], hereArgument[i], slot, nullptr);

    ++query.nodesVisited;
    if (viewed) {
        query.viewsInside = inside;
        query.viewsOpen = open;
        // The shape around every view still rules objects out cheaply.
        node->feed(query, !whole && query.shape != nullptr);
        return;
    }
    node->feed(query, !whole);
}

} // namespace qalder
