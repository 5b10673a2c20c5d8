#pragma once

#include "core/Array.h"
#include "math/AABox.h"
#include "scene/Partition.h"

#include <cstdint>

namespace qalder {

class Shape;
class ThreadPool;
struct TaskGroup;

// A loose octree: each node is a Partition holding the objects that fit its box and were not
// passed down. Children overlap their siblings by twice the looseness, so an object near a
// boundary does not bounce between them. Nodes split only past maxObjects objects of their own
// and collapse only below minChildObjects, which keeps the tree shallow and cheap to maintain
// while objects move every frame.

/// The scene's spatial index. The root's box is never tested: it holds what fits no node below
/// and has no child or exactly one, the top node; every other node has none or eight. A node
/// owns its children. Changed on the game job only; a collection reads it from pool workers.
class OctreePartition : public Partition
{
public:
    /// maxObjects 100, minChildObjects 5, looseness 0.01.
    OctreePartition();
    /// Note the order: the first is minChildObjects, the second maxObjects. Looseness outside
    /// [0, 0.5] (NaN included) is refused with a warning, keeping 0.01.
    OctreePartition(uint32_t minChildObjects, uint32_t maxObjects, float looseness);
    /// Deletes the whole subtree.
    ~OctreePartition() override;

    /// Into the deepest node whose box contains the object's volume (here without one).
    void add(Object* object) override;
    /// Removes from this node, then merges or collapses what became too sparse.
    void remove(Object* object) override;
    /// Walks the tree on the thread pool, one query copy per worker, merged into the query in
    /// the order the workers are numbered; a small tree on the calling thread alone. Blocks the
    /// caller (a worker runs jobs meanwhile).
    void collect(PartitionQuery& query) override;
    Partition* getParent() const override { return parent_; }
    uint32_t getChildCount() const override { return children_.count(); }
    /// Fatal "Array index out of range!" for a bad index.
    Partition* getChild(uint32_t index) const override;
    /// Every object of the tree leaves; the nodes stay.
    void clear() override;
    /// Relocates the object when it left this node's box or fits a child; silent for the object.
    void objectMoved(Object* object, Observable::UpdateType type) override;
    void moveHere(Object* object) override;

    const AABox& getBox() const { return box_; }
    uint32_t getMaxObjects() const { return maxObjects_; }
    uint32_t getMinChildObjects() const { return minChildObjects_; }
    float getLooseness() const { return looseness_; }
    /// The objects held by this node itself.
    uint32_t getOwnObjectCount() const;
    /// The pool that collections fan out on (globalThreadPool by default); the whole tree
    /// uses it. Not during a collection.
    void setThreadPool(ThreadPool* pool);
    ThreadPool* getThreadPool() const { return pool_; }
    /// A collection from this node walks on the calling thread alone while the node holds
    /// fewer objects than this (30,000 by default); 0 fans every collection out.
    void setFanOutObjects(uint32_t count) { fanOutObjects_ = count; }

private:
    /// A child: the parent's parameters, owner and pool.
    OctreePartition(const AABox& box, OctreePartition* parent);

    OctreePartition* root();
    /// Starting here, the first child in index order whose box contains the bounds, repeatedly.
    /// The starting node's own box is not tested.
    OctreePartition* deepestContaining(const AABox& bounds);
    /// The eight children of a leaf, empty, in index order.
    void createChildren();
    /// True when the tree changed shape (this node may then be gone).
    bool splitCheck();
    /// On the root: an object with a volume is here, so a split check may place it.
    void noteArrival(const Object* object);
    void splitLeaf();
    bool splitRootFirst();
    bool growRoot();
    /// Climbs first; true when something collapsed (this node may then be gone).
    bool collapseCheck();
    bool needsCollapse() const;
    void collapse();
    /// Collapses every node of the subtree that holds too few objects below it.
    void tidy();
    /// On the root: while one child of the top node holds nearly everything, that child
    /// becomes the top node. Never makes keep's parent give way to keep. True when it merged.
    bool mergeRoot(const OctreePartition* keep = nullptr);
    /// mergeRoot, then the root's own collapse check when it merged.
    void mergeRootAndTidy();
    /// Moves the object from its node to the deepest node below this one that contains it,
    /// silently: it stays in the scene throughout.
    OctreePartition* relocate(Object* object);

    /// The fanned-out walk from this root, with collectJob's argument for it.
    void collectOnWorkers(PartitionQuery& query, uint64_t start);
    static void collectJob(void* userData, uint64_t argument, void** slot, TaskGroup* group);

    AABox box_;
    OctreePartition* parent_ = nullptr;
    Array<OctreePartition*> children_;
    uint32_t maxObjects_ = 100;
    uint32_t minChildObjects_ = 5;
    float looseness_ = 0.01f;
    ThreadPool* pool_;
    uint32_t fanOutObjects_;
    /// On the root: removal hooks running; the changes they cause check no structure.
    uint32_t hookDepth_ = 0;
    /// On the root: a hook changed the tree without its checks; a sweep follows.
    bool checksSkipped_ = false;
    /// On the root: its last split check found nothing to place (objects without a volume stay
    /// in the root); no check runs again until an object with a volume arrives or moves there.
    bool splitFutile_ = false;
};

} // namespace qalder
