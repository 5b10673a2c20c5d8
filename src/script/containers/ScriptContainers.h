#pragma once

#include <angelscript.h>

namespace qalder {

/// The script template containers: Vector, List, Deque, Set, Unordered_set, Map and
/// Unordered_map, each with its value-type iterator (Vector_iterator<T>, Map_iterator<K,V>,
/// ...), and the kit's globals beside them (aatc_funcpointer, aatc_hash_t, aatc_Hashfunc_djb2,
/// the comparison funcdefs). They hold primitives, String, value and script objects, and
/// handles; containers that can close a reference cycle take part in the garbage collector.
/// Faults a script makes (an index out of range, an empty container, an iterator used after
/// its container changed, an element type without the method an operation needs) are script
/// exceptions that leave the container as it was.
void registerScriptContainers(asIScriptEngine* engine);

} // namespace qalder
