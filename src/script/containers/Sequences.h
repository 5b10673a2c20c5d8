#pragma once

#include <angelscript.h>

namespace qalder::Containers {

/// Registers the members of Vector<T>, List<T> and Deque<T> and their iterators; the types
/// themselves are declared first.
void registerSequences(asIScriptEngine* engine);

} // namespace qalder::Containers
