#include "scene/PartitionQuery.h"

#include "math/Shape.h"
#include "scene/BoundingVolume.h"

namespace qalder {

bool PartitionQuery::accept(Object* object)
{
    ++objectsTested;
    if (preFilter && !preFilter(object))
        return false;
    BoundingVolume* volume = object->getVolume();
    if (volume && volume->getShape() && shape && !shape->intersects(*volume->getShape()))
        return false;
    if (!postFilter(object))
        return false;
    results.add(SharedPtr<Object>::fromBlock(ReferenceBlock::of(object)));
    return true;
}

bool PartitionQuery::acceptUnshaped(Object* object)
{
    ++objectsTested;
    if (preFilter && !preFilter(object))
        return false;
    if (!postFilter(object))
        return false;
    results.add(SharedPtr<Object>::fromBlock(ReferenceBlock::of(object)));
    return true;
}

} // namespace qalder
