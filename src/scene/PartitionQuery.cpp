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
    const SharedPtr<Object> held = SharedPtr<Object>::fromBlock(ReferenceBlock::of(object));
    if (shape == nullptr)
        return acceptUnshaped(held);
    prepareShape();
    return acceptShaped(held);
}

bool PartitionQuery::acceptShaped(const SharedPtr<Object>& object)
{
    const WorldBounds& bounds = object.get()->getWorldBounds();
    if (boundsTest.isActive() && !(bounds.flags & WorldBounds::Everywhere) &&
        boundsTest.outside(bounds.min, bounds.max))
        return false;
    return acceptTouching(object, bounds);
}

bool PartitionQuery::acceptTouching(const SharedPtr<Object>& object, const WorldBounds& bounds)
{
    if (preFilter && !preFilter(object.get()))
        return false;
    // The shapes themselves only where the bounds leave the answer open.
    const BoundsTest& test = boundsTest;
    const bool decided = (bounds.flags & WorldBounds::Everywhere) ||
                         (test.isActive() &&
                          (test.decidesAll() || ((bounds.flags & WorldBounds::Exact) && test.decidesExact()) ||
                           ((bounds.flags & WorldBounds::Simple) && test.inside(bounds.min, bounds.max))));
    if (!decided) {
        BoundingVolume* volume = object.get()->getVolume();
        if (volume && volume->getShape() && shape && !shape->intersects(*volume->getShape()))
            return false;
    }
    if (postFilterFunction && !postFilterFunction(object.get()))
        return false;
    results.add(object);
    return true;
}

bool PartitionQuery::acceptUnshaped(const SharedPtr<Object>& object)
{
    if (preFilter && !preFilter(object.get()))
        return false;
    if (postFilterFunction && !postFilterFunction(object.get()))
        return false;
    results.add(object);
    return true;
}

} // namespace qalder
