/*
 * Installs a maker that builds a physics World for each scene asked for one, and clears the maker
 * on destruction, whatever was installed before.
 */
#include "tests/support/PhysicsWorlds.h"

#include "physics/World.h"
#include "scene/SceneWorld.h"

namespace qalder::test {

namespace {

SceneWorld* makeWorld(Scene* scene)
{
    return new World(scene);
}

} // namespace

PhysicsWorlds::PhysicsWorlds()
{
    setSceneWorldMaker(&makeWorld);
}

PhysicsWorlds::~PhysicsWorlds()
{
    setSceneWorldMaker(nullptr);
}

} // namespace qalder::test
