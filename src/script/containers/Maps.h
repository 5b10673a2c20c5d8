#pragma once

#include <angelscript.h>

namespace qalder::Containers {

/// Registers the members of Map<K,V> and Unordered_map<K,V> and their iterators.
void registerMaps(asIScriptEngine* engine);

} // namespace qalder::Containers
