#pragma once

// Entry points of the script API, one pair per area: the declaration registrar (types,
// enums, typedefs, funcdefs, interfaces) and the member registrar (behaviours, methods,
// properties, globals). registerScriptApi calls them in their fixed order.

#include "script/AngelScriptFwd.h"

namespace qalder {

/// Registers the whole script API, add-ons included, once per engine; returns 0. Every
/// registration is checked (ScriptRegistrar), so a rejected one is counted and logged.
int registerScriptApi(asIScriptEngine* engine);

/// "qFloat" ... "qDouble" and the counted type "String" (StringApi.cpp).
void declareStringTypes(asIScriptEngine* engine);
/// String's factories and methods, the literal factory and "void echo(const String& in)".
void registerStringMembers(asIScriptEngine* engine);

/// The value types Vector2, Vector3, Vector4, Transform and Quaternion (MathApi.cpp).
void declareMathTypes(asIScriptEngine* engine);
/// Their constructors, operators, methods and properties, and rand, srand and RAND_MAX.
void registerMathMembers(asIScriptEngine* engine);

/// "qArgumentType", "void Action()", the interface "iRefObj" and the value type "Argument"
/// (ArgumentApi.cpp).
void declareArgumentTypes(asIScriptEngine* engine);
/// Argument's constructors, properties and "type()".
void registerArgumentMembers(asIScriptEngine* engine);

/// "Control", "Timer", their events "StepEvent" and "TimerEvent", "ScriptEngine" and
/// "void StepCallback(qFloat)" (ControlApi.cpp).
void declareControlTypes(asIScriptEngine* engine);
/// Their members and the events' subscription operators.
void registerControlMembers(asIScriptEngine* engine);

} // namespace qalder
