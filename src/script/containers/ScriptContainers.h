#pragma once

#include <angelscript.h>

namespace qalder {

/// The script template containers: Vector, List, Deque, Set, Unordered_set, Map and
/// Unordered_map, each with its iterator type (Vector_iterator<T>, Map_iterator<K,V>, ...).
/// They hold primitives, String, value and script objects, and handles; containers that can
/// close a reference cycle take part in the garbage collector. Faults a script makes (an index
/// out of range, an empty container, an iterator used after its container changed) are script
/// exceptions.
void registerScriptContainers(asIScriptEngine* engine);

} // namespace qalder
