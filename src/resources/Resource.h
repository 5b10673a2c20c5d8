#pragma once

#include "core/Observable.h"
#include "core/String.h"
#include "resources/ResourceKind.h"

namespace qalder {

/// Base of every loadable asset: a kind that the pool's typed getters check and a name, the pool's id for loaded
/// assets. Destruction observers are told while both are intact.
class Resource : public Observable
{
public:
    Resource(const String& resourceName, ResourceKind resourceKind) : kind(resourceKind), name(resourceName) {}
    explicit Resource(ResourceKind resourceKind) : kind(resourceKind) {}
    /// Copies kind and name; the copy starts without observers.
    Resource(const Resource& other) : Observable(), kind(other.kind), name(other.name) {}
    /// Copies kind and name; the target keeps its observers.
    Resource& operator=(const Resource& other);
    /// Tells the destruction observers first: the pool reads the name to drop its entry.
    ~Resource() override;

    String getName() const { return name; }
    ResourceKind getKind() const { return kind; }

    ResourceKind kind;
    String name;
};

} // namespace qalder
