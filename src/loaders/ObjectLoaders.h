#pragma once

namespace qalder {

class ObjectFactory;
class ResourcePool;

/// Adds the engine's object loaders to a new factory; the entry point installs it with
/// setObjectLoaderInstaller.
void registerObjectLoaders(ObjectFactory& factory, ResourcePool* pool);

} // namespace qalder
