#include "scene/Partition.h"

#include "core/Error.h"
#include "core/Log.h"
#include "scene/PartitionQuery.h"

#include <vector>

namespace qalder {

namespace {

constexpr uint32_t PrefetchDistance = 8;

} // namespace

Partition::~Partition()
{
    // The buckets' references go first; an object that outlives them (held by a script) must
    // not keep pointing at a dead node.
    for (uint32_t i = 0; i < buckets_.count(); ++i) {
        for (const SharedPtr<Object>& object : buckets_.valueAt(i).objects) {
            if (object && object->getPartition() == this)
                object->forgetPartition();
        }
    }
}

void Partition::append(PartitionList& list, Object* object)
{
    object->partitionSlot_ = list.objects.count();
    list.objects.add(SharedPtr<Object>::fromBlock(ReferenceBlock::of(object)));
    list.bounds.add(object->getWorldBounds());
}

void Partition::take(PartitionList& list, uint32_t slot)
{
    // Held until both arrays agree again: the last reference may go with the entry.
    SharedPtr<Object> leaving = list.objects[slot];
    // Unsorted, removal moves the last entry into the gap in both arrays alike.
    list.objects.setSorted(false);
    list.bounds.setSorted(false);
    list.objects.removeAt(slot, true);
    list.bounds.removeAt(slot, true);
    if (slot < list.objects.count())
        list.objects[slot]->partitionSlot_ = slot;
}

PartitionList* Partition::listHolding(const Object* object)
{
    uint32_t index = buckets_.find(object->get_objectType());
    if (index == buckets_.count())
        return nullptr;
    PartitionList& list = buckets_.valueAt(index);
    const uint32_t slot = object->partitionSlot_;
    return slot < list.objects.count() && list.objects[slot].get() == object ? &list : nullptr;
}

void Partition::storeBounds(const Object* object)
{
    // An object naming this node sits at its slot: the object list need not be read.
    uint32_t index = buckets_.find(object->get_objectType());
    if (index == buckets_.count())
        return;
    Array<WorldBounds>& bounds = buckets_.valueAt(index).bounds;
    if (object->partitionSlot_ < bounds.count())
        bounds[object->partitionSlot_] = object->getWorldBounds();
}

void Partition::add(Object* object)
{
    if (object == nullptr)
        return;
    if (object->getPartition() != nullptr) {
        Logger::warning("Object already in a partition! Ignoring call.");
        return;
    }
    PartitionList& list = buckets_.getOrInsert(object->get_objectType());
    if (listHolding(object) != nullptr)
        reportError(1, "Object already in this partition :(");
    append(list, object);
    object->setPartition(this);
    addCount(1);
    object->partitionChanged();
}

void Partition::remove(Object* object)
{
    if (object == nullptr)
        return;
    if (object->getPartition() != this || listHolding(object) == nullptr)
        reportError(1, "Wrong partition to remove from :(");
    SharedPtr<Object> held = SharedPtr<Object>::fromBlock(ReferenceBlock::of(object));
    object->partitionChanged();
    object->setPartition(nullptr);
    subtractCount(1);
    // Looked up again: the removal hook may have added buckets or moved the entry.
    if (PartitionList* list = listHolding(object))
        take(*list, object->partitionSlot_);
}

void Partition::moveHere(Object* object)
{
    Partition* from = object ? object->getPartition() : nullptr;
    if (object == nullptr || from == this)
        return;
    SharedPtr<Object> held = SharedPtr<Object>::fromBlock(ReferenceBlock::of(object));
    object->partitionChanged();
    if (from) {
        if (PartitionList* old = from->listHolding(object))
            take(*old, object->partitionSlot_);
        from->subtractCount(1);
    }
    append(buckets_.getOrInsert(object->get_objectType()), object);
    object->setPartition(this);
    addCount(1);
}

void Partition::clear()
{
    uint32_t removed = 0;
    for (uint32_t i = 0; i < buckets_.count(); ++i) {
        // A copy: the removal hooks may change the partition.
        Bucket objects = buckets_.valueAt(i).objects;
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
    query.prepareShape(true);
    feed(query, query.shape != nullptr);
}

void Partition::feed(PartitionQuery& query, bool shaped)
{
    const BoundsTest& test = query.boundsTest;
    auto feedList = [&](const PartitionList& list) {
        const SharedPtr<Object>* objects = list.objects.items();
        const uint32_t count = list.objects.count();
        query.objectsTested += count;
        if (shaped && test.isActive()) {
            // The bounds lie side by side: only objects that may meet the shape are reached,
            // a batch at a time, their reference blocks asked for while the batch fills.
            const WorldBounds* bounds = list.bounds.items();
            uint32_t batch[PrefetchDistance * 2];
            uint32_t batched = 0;
            auto drain = [&] {
                for (uint32_t k = 0; k < batched; ++k)
                    query.acceptTouching(objects[batch[k]], bounds[batch[k]]);
                batched = 0;
            };
            for (uint32_t i = 0; i < count; ++i) {
                const WorldBounds& b = bounds[i];
                if (!(b.flags & WorldBounds::Everywhere) && test.outside(b.min, b.max))
                    continue;
                __builtin_prefetch(objects[i].block());
                batch[batched++] = i;
                if (batched == PrefetchDistance * 2)
                    drain();
            }
            drain();
            return;
        }
        // A node's objects lie anywhere in memory: ask for the reference blocks (and the
        // objects behind them) a few entries ahead, so the misses overlap.
        for (uint32_t i = 0; i < count && i < PrefetchDistance; ++i)
            __builtin_prefetch(objects[i].block());
        for (uint32_t i = 0; i < count; ++i) {
            if (i + PrefetchDistance < count)
                __builtin_prefetch(objects[i + PrefetchDistance].block());
            if (shaped)
                query.acceptShaped(objects[i]);
            else
                query.acceptUnshaped(objects[i]);
        }
    };
    if (query.types.isEmpty()) {
        if (!buckets_.isSorted())
            buckets_.sort();
        for (uint32_t i = 0; i < buckets_.count(); ++i)
            feedList(buckets_.valueAt(i));
        return;
    }
    for (Object::Type type : query.types)
        feedList(buckets_.getOrInsert(type));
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

const Partition::Bucket* Partition::findBucket(Object::Type type) const
{
    uint32_t index = buckets_.find(type);
    return index == buckets_.count() ? nullptr : &buckets_.valueAt(index).objects;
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
