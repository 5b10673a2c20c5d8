/*
 * Holds the scene world maker in a start-up hook: setSceneWorldMaker installs it and
 * getSceneWorldMaker reads it back.
 */
#include "scene/SceneWorld.h"

#include "core/StartupHook.h"

namespace qalder {

namespace {

StartupHook<SceneWorldMaker> sceneWorldMaker;

} // namespace

void setSceneWorldMaker(SceneWorldMaker maker)
{
    sceneWorldMaker.install(maker);
}

SceneWorldMaker getSceneWorldMaker()
{
    return sceneWorldMaker.get();
}

} // namespace qalder
