#pragma once

namespace qalder {

class ResourcePool;

/// Registers the file loaders of every format this layer reads with a new pool; the entry
/// point installs it with setResourceLoaderInstaller.
void registerResourceLoaders(ResourcePool& pool);

} // namespace qalder
