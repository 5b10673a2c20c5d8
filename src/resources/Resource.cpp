/*
 * Copies a resource's kind and name, and tells destruction observers when it dies.
 */
#include "resources/Resource.h"

namespace qalder {

Resource& Resource::operator=(const Resource& other)
{
    if (this != &other) {
        kind = other.kind;
        name = other.name;
    }
    return *this;
}

Resource::~Resource()
{
    notifyDestruction();
}

} // namespace qalder
