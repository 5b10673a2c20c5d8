#include "scene/ObjectAttachments.h"

#include "core/StartupHook.h"
// The hook's std::atomic looks into the maker's parameter types.
#include "resources/Model.h"

namespace qalder {

namespace {

StartupHook<SkeletonMaker> skeletonMaker;

} // namespace

void setSkeletonMaker(SkeletonMaker maker)
{
    skeletonMaker.install(maker);
}

SkeletonMaker getSkeletonMaker()
{
    return skeletonMaker.get();
}

} // namespace qalder
