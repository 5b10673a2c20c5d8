/*
 * Creates a character proxy of this world from the world pointer alone.
 */
#include "physics/KinematicCharacterProxy.h"
#include "physics/World.h"

namespace qalder {

KinematicCharacterProxy* World::createCharacterProxy()
{
    return new KinematicCharacterProxy(this);
}

} // namespace qalder
