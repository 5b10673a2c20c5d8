#include "scene/Partition.h"

#include "core/Error.h"
#include "core/Log.h"
#include "scene/PartitionQuery.h"

#include <vector>

namespace qalder {

namespace {

constexpr uint32_t PrefetchDistance = 8;

} // namespace

void Partition::takeOut(Bucket& bucket, Object* object)
{
    uint32_t slot = object->partitionSlot_;
    if (slot >= bucket.count() || bucket[slot].get() != object)
        slot = bucket.find(SharedPtr<Object>::fromBlock(ReferenceBlock::of(object)));
    if (slot == bucket.count())
        return;
    // The last entry fills the gap, so removal takes constant time wherever the object is.
    const uint32_t last = bucket.count() - 1;
    if (slot != last)
        bucket[last]->partitionSlot_ = slot;
    bucket.setSorted(false);
    bucket.removeAt(slot, true);
}

Partition::~Partition()
{
    // The buckets' references go first; an object that outlives them (held by a script) must
    // not keep pointing at a dead node.
    for (uint32_t i = 0; i < buckets_.count(); ++i) {
        for (const SharedPtr<Object>& object : buckets_.valueAt(i)) {
            if (object && object->getPartition() == this)
                object->forgetPartition();
        }
    }
}

void Partition::add(Object* object)
{
    if (object == nullptr)
        return;
    if (object->getPartition() != nullptr) {
        Logger::warning("Object already in a partition! Ignoring call.");
        return;
    }
    Bucket& bucket = buckets_.getOrInsert(object->get_objectType());
    if (holds(bucket, object))
        reportError(1, "Object already in this partition :(");
    object->partitionSlot_ = bucket.add(SharedPtr<Object>::fromBlock(ReferenceBlock::of(object)));
    object->setPartition(this);
    addCount(1);
    object->partitionChanged();
}

void Partition::remove(Object* object)
{
    if (object == nullptr)
        return;
    SharedPtr<Object> held = SharedPtr<Object>::fromBlock(ReferenceBlock::of(object));
    uint32_t bucketIndex = buckets_.find(object->get_objectType());
    if (object->getPartition() != this || bucketIndex == buckets_.count() ||
        !holds(buckets_.valueAt(bucketIndex), object))
        reportError(1, "Wrong partition to remove from :(");
    object->partitionChanged();
    object->setPartition(nullptr);
    subtractCount(1);
    // Looked up again: the removal hook may have added buckets, and moved the object's slot.
    takeOut(buckets_.getOrInsert(object->get_objectType()), object);
}

void Partition::moveHere(Object* object)
{
    Partition* from = object ? object->getPartition() : nullptr;
    if (object == nullptr || from == this)
        return;
    SharedPtr<Object> held = SharedPtr<Object>::fromBlock(ReferenceBlock::of(object));
    object->partitionChanged();
    const uint32_t slot = buckets_.getOrInsert(object->get_objectType()).add(held);
    if (from) {
        uint32_t bucketIndex = from->buckets_.find(object->get_objectType());
        if (bucketIndex != from->buckets_.count())
            takeOut(from->buckets_.valueAt(bucketIndex), object);
        from->subtractCount(1);
    }
    object->partitionSlot_ = slot;
    object->setPartition(this);
    addCount(1);
}

void Partition::clear()
{
    uint32_t removed = 0;
    for (uint32_t i = 0; i < buckets_.count(); ++i) {
        // A copy: the removal hooks may change the partition.
        Bucket objects = buckets_.valueAt(i);
        // A GUI element's removal hook takes its children out of the scene, each through
        // remove, which counts it there: count only those still here when reached.
        for (const SharedPtr<Object>& object : objects) {
            if (object && object->getPartition() == this) {
                object->setPartition(nullptr);
                ++removed;
            }
        }
        if (i >= buckets_.count())
            break;
    }
    if (buckets_.keepsCapacity()) {
        while (!buckets_.isEmpty())
            buckets_.removeAt(buckets_.count() - 1);
    } else {
        buckets_.setCapacity(0);
    }
    subtractCount(removed);
}

void Partition::collect(PartitionQuery& query)
{
    ++query.nodesVisited;
    feed(query, query.shape != nullptr);
}

void Partition::collectAll(PartitionQuery& query)
{
    ++query.nodesVisited;
    feed(query, false);
}

void Partition::feed(PartitionQuery& query, bool shaped)
{
    auto feedBucket = [&](const Bucket& bucket) {
        const SharedPtr<Object>* objects = bucket.items();
        const uint32_t count = bucket.count();
        // A node's objects lie anywhere in memory: ask for the reference blocks (and the
        // objects behind them) a few entries ahead, so the misses overlap.
        for (uint32_t i = 0; i < count && i < PrefetchDistance; ++i)
            __builtin_prefetch(objects[i].block());
        for (uint32_t i = 0; i < count; ++i) {
            if (i + PrefetchDistance < count)
                __builtin_prefetch(objects[i + PrefetchDistance].block());
            if (shaped)
                query.accept(objects[i].get());
            else
                query.acceptUnshaped(objects[i].get());
        }
    };
    if (query.types.isEmpty()) {
        if (!buckets_.isSorted())
            buckets_.sort();
        for (uint32_t i = 0; i < buckets_.count(); ++i)
            feedBucket(buckets_.valueAt(i));
        return;
    }
    for (Object::Type type : query.types)
        feedBucket(buckets_.getOrInsert(type));
}

void Partition::setOwner(Scene* owner)
{
    std::vector<Partition*> pending{this};
    while (!pending.empty()) {
        Partition* node = pending.back();
        pending.pop_back();
        node->owner_ = owner;
        for (uint32_t i = 0; i < node->getChildCount(); ++i)
            pending.push_back(node->getChild(i));
    }
}

bool Partition::holds(const Bucket& bucket, const Object* object)
{
    const uint32_t slot = object->partitionSlot_;
    return slot < bucket.count() && bucket[slot].get() == object;
}

const Partition::Bucket* Partition::findBucket(Object::Type type) const
{
    uint32_t index = buckets_.find(type);
    return index == buckets_.count() ? nullptr : &buckets_.valueAt(index);
}

void Partition::addCount(uint32_t amount)
{
    for (Partition* node = this; node; node = node->getParent())
        node->objectCount_ += amount;
}

void Partition::subtractCount(uint32_t amount)
{
    for (Partition* node = this; node; node = node->getParent()) {
        if (node->objectCount_ < amount)
            reportError(1, "Error in count!");
        node->objectCount_ -= amount;
    }
}

} // namespace qalder
