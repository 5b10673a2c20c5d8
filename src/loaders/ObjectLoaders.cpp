/*
 * Adds the qObj object loader, built on the given resource pool, to an object factory.
 */
#include "loaders/ObjectLoaders.h"

#include "loaders/obj/QObjLoader.h"
#include "scene/ObjectFactory.h"

namespace qalder {

void registerObjectLoaders(ObjectFactory& factory, ResourcePool* pool)
{
    factory.addLoader("qObj", SharedPtr<ObjectLoader>(new qObjLoader(pool)));
}

} // namespace qalder
