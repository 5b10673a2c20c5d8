/*
 * Builds locator entities of type 4 with a given transform; copies carry the proxy and name, and
 * copy maps null to null.
 */
#include "scene/Locator.h"

namespace qalder {

Locator::Locator(const String& name, const Transform& t) : Entity(ET_UNKNOWN), name_(name)
{
    setEntityType(EntityType);
    transform() = t;
}

Locator::Locator(const Locator& other) : Entity(other, true), name_(other.name_) {}

SharedPtr<Locator> Locator::copy(const SharedPtr<Locator>& locator)
{
    return locator ? SharedPtr<Locator>(new Locator(*locator)) : SharedPtr<Locator>();
}

} // namespace qalder
