#include "scene/PartitionQuery.h"

#include "math/Shape.h"
#include "scene/BoundingVolume.h"

namespace qalder {

void PartitionQuery::prepareShape(bool again)
{
    if (!again && preparedShape == shape && shape != nullptr)
        return;
    boundsTest = BoundsTest();
    if (shape)
        shape->getBoundsTest(boundsTest);
    preparedShape = shape;
}

bool PartitionQuery::accept(Object* object)
{
    ++objectsTested;
    if (shape == nullptr)
        return acceptUnshaped(object);
    prepareShape();
    return acceptShaped(object);
}

bool PartitionQuery::acceptShaped(Object* object)
{
    const WorldBounds& bounds = object->getWorldBounds();
    if (boundsTest.isActive() && !(bounds.flags & WorldBounds::Everywhere) &&
        boundsTest.outside(bounds.min, bounds.max))
        return false;
    return acceptTouching(object, bounds);
}

bool PartitionQuery::acceptTouching(Object* object, const WorldBounds& bounds)
{
    if (!preFilterAccepts(object))
        return false;
    // The shapes themselves only where the bounds leave the answer open.
    const BoundsTest& test = boundsTest;
    const bool decided = (bounds.flags & WorldBounds::Everywhere) ||
                         (test.isActive() &&
                          (test.decidesAll() || ((bounds.flags & WorldBounds::Exact) && test.decidesExact()) ||
                           ((bounds.flags & WorldBounds::Simple) && test.inside(bounds.min, bounds.max))));
    if (!decided) {
        BoundingVolume* volume = object->getVolume();
        if (volume && volume->getShape() && shape && !shape->intersects(*volume->getShape()))
            return false;
    }
    if (!postFilter(object))
        return false;
    results.add(SharedPtr<Object>::fromBlock(ReferenceBlock::of(object)));
    return true;
}

bool PartitionQuery::acceptUnshaped(Object* object)
{
    if (!preFilterAccepts(object))
        return false;
    if (!postFilter(object))
        return false;
    results.add(SharedPtr<Object>::fromBlock(ReferenceBlock::of(object)));
    return true;
}

} // namespace qalder
