#pragma once

// The member sets that families of scene types share, registered once per script type by the
// areas that declare the types (entities, objects, cameras, lights, emitters, sound sources
// and GUI elements). The members are written for Entity or Object and get the address of the
// type's own class, so that class must start with them: each set checks it for its class.

#include "scene/Entity.h"
#include "scene/Object.h"
#include "script/AngelScriptFwd.h"
#include "script/ScriptBinder.h"

namespace qalder {

namespace MemberSets {

/// The sets themselves, without the check; reached through the typed functions below.
void entity(asIScriptEngine* engine, const char* type);
void object(asIScriptEngine* engine, const char* type);

} // namespace MemberSets

/// Counting, the transform members, lookAt, direction, link, entity type, velocities and
/// xForm (EntityApi.cpp), on the script type of T.
template <class T> void registerEntityMembers(asIScriptEngine* engine, const char* type)
{
    if (ScriptApi::sharesMembersOf<Entity, T>(engine, type))
        MemberSets::entity(engine, type);
}

/// The entity member set, then object type, model, scene, locators and the user reference
/// (ObjectApi.cpp), on the script type of T.
template <class T> void registerObjectMembers(asIScriptEngine* engine, const char* type)
{
    if (ScriptApi::sharesMembersOf<Entity, T>(engine, type) && ScriptApi::sharesMembersOf<Object, T>(engine, type))
        MemberSets::object(engine, type);
}

} // namespace qalder
