#include "loaders/obj/OBJLoader.h"
#include "core/Error.h"
#include "core/Log.h"
#include "resources/Model.h"
#include "resources/ResourcePool.h"

namespace qalder {

SharedPtr<Resource> OBJLoader::Load(std::istream& /*stream*/, const String& id)
{
    // Said, so that a game author who meets an empty model knows why.
    Logger::warning(String("OBJ content is not read: ") + id + " gives a model without surfaces");
    SharedPtr<Model> model(new Model(id));
    if (pool && !pool->registerResource(model.get()))
        reportError(0, "Resource already registered, but still the loader was called. What the HELL are you doing!?");
    return model;
}

} // namespace qalder
