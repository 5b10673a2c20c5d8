#include "scene/ObjectAttachments.h"

// std::atomic of the maker looks into its parameter types.
#include "resources/Model.h"

#include <atomic>

namespace qalder {

namespace {

std::atomic<SkeletonMaker> skeletonMaker{nullptr};

} // namespace

void setSkeletonMaker(SkeletonMaker maker)
{
    skeletonMaker.store(maker, std::memory_order_release);
}

SkeletonMaker getSkeletonMaker()
{
    return skeletonMaker.load(std::memory_order_acquire);
}

} // namespace qalder
