#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "core/Observable.h"
#include "core/SharedPtr.h"
#include "scene/Object.h"

#include <cstdint>

namespace qalder {

class PartitionQuery;
class Scene;

/// One type's objects in a partition node and their world bounds, at the same index, so that a
/// query walks the bounds alone and reaches an object only when it may take it.
struct PartitionList
{
    Array<SharedPtr<Object>> objects;
    Array<WorldBounds> bounds;
};
template <> struct IsBitwiseMovable<PartitionList> : std::true_type
{
};

/// The flat partition of a scene: one bucket of objects per object type, each held strongly;
/// every object of the selected types is tested. Each object records its slot in its bucket,
/// so adding and removing take constant time. An object is in at most one node, and its
/// partition pointer names that node. Changed on the game job only, never during a collection.
class Partition : public qRefBase
{
public:
    using Bucket = Array<SharedPtr<Object>>;

    Partition() = default;
    Partition(const Partition&) = delete;
    Partition& operator=(const Partition&) = delete;
    /// Drops the buckets; objects that live on forget this node.
    ~Partition() override;

    /// Warns "Object already in a partition! Ignoring call." when the object is in any node;
    /// fatal "Object already in this partition :(" when its bucket already holds it.
    virtual void add(Object* object);
    /// Fatal "Wrong partition to remove from :(" unless the object is held here.
    virtual void remove(Object* object);
    /// Moves the object here from whatever node holds it, without warning.
    virtual void moveHere(Object* object);
    /// Feeds the objects of the query's types through its accept steps.
    virtual void collect(PartitionQuery& query);
    virtual Partition* getParent() const { return nullptr; }
    virtual uint32_t getChildCount() const { return 0; }
    virtual Partition* getChild(uint32_t /*index*/) const { return nullptr; }
    /// Every object leaves (its partition set to null); the count drops by their number.
    virtual void clear();
    /// Called by an object in this node whenever it moves; the flat partition ignores it.
    virtual void objectMoved(Object* /*object*/, Observable::UpdateType /*type*/) {}
    /// Called by an object in this node whenever its world bounds change: keeps the copy.
    void storeBounds(const Object* object);

    Scene* getOwner() const { return owner_; }
    /// A plain pointer, set on this node and every node below it (objects ask their own node
    /// for their scene): the scene clears it when it dies.
    void setOwner(Scene* owner);
    /// Objects held by this node and all its descendants.
    uint32_t getObjectCount() const { return objectCount_; }
    /// Buckets exist for every type added or asked for; null for the others.
    const Bucket* findBucket(Object::Type type) const;

protected:
    /// Adds to this node's count and each ancestor's.
    void addCount(uint32_t amount);
    /// Fatal "Error in count!" at the first node whose count is below the amount.
    void subtractCount(uint32_t amount);
    /// This node's count alone, for a node that adopts a subtree counted elsewhere.
    void setObjectCount(uint32_t count) { objectCount_ = count; }
    /// The objects of the query's types through its accept steps; shaped ones meet its shape,
    /// whose bounds test the caller has prepared.
    void feed(PartitionQuery& query, bool shaped);

private:
    /// Appends the object and its bounds, noting its slot.
    static void append(PartitionList& list, Object* object);
    /// Takes out the entry at the slot; the last entry fills the gap.
    static void take(PartitionList& list, uint32_t slot);
    /// The list holding the object here, or null.
    PartitionList* listHolding(const Object* object);

    Scene* owner_ = nullptr;
    uint32_t objectCount_ = 0;
    Map<int32_t, PartitionList> buckets_;
};

} // namespace qalder
