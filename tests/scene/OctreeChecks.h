#pragma once

#include "math/AABox.h"
#include "math/Box.h"
#include "math/ShapeIntersection.h"
#include "scene/BoundingVolume.h"
#include "scene/Object.h"
#include "scene/OctreePartition.h"
#include "scene/PartitionQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <sstream>
#include <vector>

namespace qalder {

/// An object whose volume is an axis-aligned box of the given edge, placed by its transform.
class BoxObject : public Object
{
public:
    explicit BoxObject(float edge = 1.0f, Type type = OT_DEFAULT) : Object(type)
    {
        Transform local;
        local.setScale(edge, edge, edge);
        setVolume(new BoundingVolume(this, local, ST_BOX));
    }

    void onRemoved() override { ++removals; }

    int removals = 0;
};

inline AABox boundsOf(const Object* object)
{
    AABox bounds;
    object->getVolume()->getShape()->getBounds(bounds);
    return bounds;
}

/// Every object in exactly one node, which names itself as the object's node and whose loose
/// box contains it (the root's box is never tested); each node's count is its own objects
/// plus its children's; the root has no child or one, every other node none or eight; and no
/// node keeps children that hold fewer than minChildObjects objects unless it holds more than
/// maxObjects itself (the state a split leaves when nothing could go down).
inline ::testing::AssertionResult octreeHolds(OctreePartition* root, const std::vector<Object*>& expected)
{
    std::map<const Object*, int> seen;
    std::ostringstream fault;
    std::vector<std::pair<OctreePartition*, OctreePartition*>> nodes{{root, nullptr}};
    while (!nodes.empty() && fault.str().empty()) {
        auto [node, parent] = nodes.back();
        nodes.pop_back();
        if (node->getParent() != parent)
            fault << "a node names the wrong parent";
        uint32_t own = 0;
        for (int type = Object::OT_CAMERA; type <= Object::OT_GUI; ++type) {
            const Partition::Bucket* bucket = node->findBucket(static_cast<Object::Type>(type));
            for (uint32_t i = 0; bucket && i < bucket->count(); ++i) {
                Object* object = (*bucket)[i].get();
                ++own;
                ++seen[object];
                if (object->getPartition() != node)
                    fault << "an object names another node than the one holding it";
                if (parent && object->getVolume() && !containsAABoxAABox(node->getBox(), boundsOf(object)))
                    fault << "a node holds an object its box does not contain";
            }
        }
        uint32_t below = 0;
        const uint32_t children = node->getChildCount();
        if (children != 0 && children != (parent ? 8u : 1u))
            fault << "a node has " << children << " children";
        for (uint32_t i = 0; i < children; ++i) {
            auto* child = static_cast<OctreePartition*>(node->getChild(i));
            below += child->getObjectCount();
            nodes.emplace_back(child, node);
        }
        if (own != node->getOwnObjectCount() || node->getObjectCount() != own + below)
            fault << "a node counts " << node->getObjectCount() << " for " << own << " own and " << below << " below";
        if (children != 0 && below < node->getMinChildObjects() && own <= node->getMaxObjects())
            fault << "a node keeps children holding " << below << " objects";
    }
    if (fault.str().empty()) {
        for (Object* object : expected) {
            if (seen[object] != 1) {
                fault << "an object is held " << seen[object] << " times";
                break;
            }
        }
        if (seen.size() != expected.size() || root->getObjectCount() != expected.size())
            fault << "the tree holds " << seen.size() << " objects and counts " << root->getObjectCount() << " for "
                  << expected.size();
    }
    if (!fault.str().empty())
        return ::testing::AssertionFailure() << fault.str();
    return ::testing::AssertionSuccess();
}

/// The objects a query accepts, sorted, each as often as accepted.
inline std::vector<Object*> collected(Partition* partition, const Shape* shape,
                                      std::initializer_list<Object::Type> types = {})
{
    PartitionQuery query;
    query.shape = shape;
    for (Object::Type type : types)
        query.types.add(type);
    partition->collect(query);
    std::vector<Object*> objects(query.results.begin(), query.results.end());
    std::sort(objects.begin(), objects.end());
    return objects;
}

} // namespace qalder
