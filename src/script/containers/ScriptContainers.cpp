/*
 * Registers the script container kit with an engine in a fixed order. First it installs the
 * cleanup callback for container type user data and the function pointer type. Then it declares
 * every container template and its iterator template by name. Only then does it bind the members
 * of the sequences, sets and maps, whose declarations refer to those names.
 */
#include "script/containers/ScriptContainers.h"

#include "script/ScriptRegistrar.h"
#include "script/containers/ContainerCore.h"
#include "script/containers/ContainerIterator.h"
#include "script/containers/FuncPointer.h"
#include "script/containers/Maps.h"
#include "script/containers/Sequences.h"
#include "script/containers/Sets.h"

#include <string>

namespace qalder {

namespace {

// Declares one kind as two templates: a garbage-collected value iterator with the size and traits
// of IteratorValue, and a garbage-collected reference container. For "Vector" these are
// Vector_iterator<class T> and Vector<class T>.
void declareKind(asIScriptEngine* engine, const char* kind, bool isMap)
{
    using Containers::IteratorValue;
    const std::string parameters = isMap ? "<class K, class V>" : "<class T>";
    ScriptRegistrar::objectType(engine, (std::string(kind) + "_iterator" + parameters).c_str(), sizeof(IteratorValue),
                                asOBJ_VALUE | asOBJ_TEMPLATE | asOBJ_GC | asGetTypeTraits<IteratorValue>());
    // A reference type is registered with size 0, because the engine never allocates its memory
    // itself.
    ScriptRegistrar::objectType(engine, (std::string(kind) + parameters).c_str(), 0,
                                asOBJ_REF | asOBJ_GC | asOBJ_TEMPLATE);
}

} // namespace

void registerScriptContainers(asIScriptEngine* engine)
{
    // Installed before any container type exists, so the user data stored under InfoUserDataType
    // on every container type info is handed to cleanupInfo.
    engine->SetTypeInfoUserDataCleanupCallback(Containers::cleanupInfo, Containers::InfoUserDataType);
    Containers::registerFuncPointer(engine);
    // Every type first: the containers' methods name the iterator types and each other.
    for (const char* kind : {"Vector", "List", "Deque", "Set", "Unordered_set"})
        declareKind(engine, kind, false);
    for (const char* kind : {"Map", "Unordered_map"})
        declareKind(engine, kind, true);

    Containers::registerSequences(engine);
    Containers::registerSets(engine);
    Containers::registerMaps(engine);
}

} // namespace qalder
