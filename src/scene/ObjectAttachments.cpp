#include "scene/ObjectAttachments.h"

namespace qalder {

namespace {
SkeletonMaker skeletonMaker = nullptr;
}

void setSkeletonMaker(SkeletonMaker maker)
{
    skeletonMaker = maker;
}

SkeletonMaker getSkeletonMaker()
{
    return skeletonMaker;
}

} // namespace qalder
