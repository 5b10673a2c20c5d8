#pragma once

#include "script/containers/ContainerCore.h"

namespace qalder::Containers {

/// Registers the members of Set<T> and Unordered_set<T> and their iterators.
void registerSets(asIScriptEngine* engine);

} // namespace qalder::Containers
