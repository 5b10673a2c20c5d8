#include "loaders/obj/OBJLoader.h"
#include "core/Error.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"

namespace qalder {

SharedPtr<Resource> OBJLoader::Load(std::istream& /*stream*/, const String& id)
{
    SharedPtr<Model> model(new Model(id));
    if (pool && !pool->registerResource(model.get()))
        reportError(0, "Resource already registered, but still the loader was called. What the HELL are you doing!?");
    return model;
}

} // namespace qalder
