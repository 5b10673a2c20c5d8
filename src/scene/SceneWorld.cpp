#include "scene/SceneWorld.h"

#include <atomic>

namespace qalder {

namespace {

std::atomic<SceneWorldMaker> sceneWorldMaker{nullptr};

} // namespace

void setSceneWorldMaker(SceneWorldMaker maker)
{
    sceneWorldMaker.store(maker, std::memory_order_release);
}

SceneWorldMaker getSceneWorldMaker()
{
    return sceneWorldMaker.load(std::memory_order_acquire);
}

} // namespace qalder
