#include "scene/SceneWorld.h"

namespace qalder {

namespace {
SceneWorldMaker sceneWorldMaker = nullptr;
}

void setSceneWorldMaker(SceneWorldMaker maker)
{
    sceneWorldMaker = maker;
}

SceneWorldMaker getSceneWorldMaker()
{
    return sceneWorldMaker;
}

} // namespace qalder
