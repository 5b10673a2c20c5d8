#pragma once

#include "core/Observable.h"
#include "core/String.h"

namespace qalder {

/// Base of every loadable asset: a kind number that the pool's typed getters check and a name,
/// the pool's id for loaded assets. Destruction observers are told while both are intact.
///
/// Kinds: 0 shader set or unnamed mesh, 1 bitmap font, 2 material (and its blueprint), 3 named
/// mesh, 4 model (and its blueprint), 6 shader, 8 texture, 9 blob read from a file,
/// 10 model animation, 11 object animation, 12 sound.
class Resource : public Observable
{
public:
    Resource(const String& resourceName, int resourceKind) : kind(resourceKind), name(resourceName) {}
    explicit Resource(int resourceKind) : kind(resourceKind) {}
    /// Copies kind and name; the copy starts without observers.
    Resource(const Resource& other) : Observable(), kind(other.kind), name(other.name) {}
    /// Copies kind and name; the target keeps its observers.
    Resource& operator=(const Resource& other);
    /// Tells the destruction observers first: the pool reads the name to drop its entry.
    ~Resource() override;

    String getName() const { return name; }
    int getKind() const { return kind; }

    int kind;
    String name;
};

} // namespace qalder
