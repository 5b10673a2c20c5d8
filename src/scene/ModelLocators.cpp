// Model's locator getters live here: they need Locator's definition, which the scene layer
// owns and resources may not include.
#include "resources/Model.h"
#include "scene/Locator.h"

namespace qalder {

Locator* Model::getLocator(const String& locatorName) const
{
    if (locators.isEmpty())
        return nullptr;
    return findByName(locators, locatorName,
                      [](const Locator& locator) -> const String& { return locator.get_name(); });
}

Locator* Model::getLocator(uint32_t index) const
{
    if (index >= locators.count())
        return nullptr;
    return locators[index].get();
}

} // namespace qalder
