#pragma once

// The member sets that families of scene types share, registered once per script type by the
// areas that declare the types (entities, objects, and later cameras, lights, emitters, sound
// sources and GUI elements). The engine class behind the type must derive from Entity, or
// Object, through its first base, so that the same pointer serves both.

#include "script/AngelScriptFwd.h"

namespace qalder {

/// Counting, the transform members, lookAt, direction, link, entity type, velocities and
/// xForm (EntityApi.cpp).
void registerEntityMemberSet(asIScriptEngine* engine, const char* type);
/// The entity member set, then object type, model, scene, locators and the user reference
/// (ObjectApi.cpp).
void registerObjectMemberSet(asIScriptEngine* engine, const char* type);

} // namespace qalder
