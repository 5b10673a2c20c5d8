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
    /// As collect, never testing the query's shape.
    virtual void collectAll(PartitionQuery& query);
    virtual Partition* getParent() const { return nullptr; }
    virtual uint32_t getChildCount() const { return 0; }
    virtual Partition* getChild(uint32_t /*index*/) const { return nullptr; }
    /// Every object leaves (its partition set to null); the count drops by their number.
    virtual void clear();
    /// Called by an object in this node whenever it moves; the flat partition ignores it.
    virtual void objectMoved(Object* /*object*/, Observable::UpdateType /*type*/) {}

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
    void feed(PartitionQuery& query, bool shaped);
    /// Whether the bucket holds the object at the slot the object records.
    static bool holds(const Bucket& bucket, const Object* object);
    /// Removes the object from the bucket, the last entry taking its slot; absent: nothing.
    static void takeOut(Bucket& bucket, Object* object);

private:
    Scene* owner_ = nullptr;
    uint32_t objectCount_ = 0;
    Map<int32_t, Bucket> buckets_;
};

} // namespace qalder
