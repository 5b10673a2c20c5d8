#pragma once

#include "core/Array.h"
#include "core/String.h"

#include <angelscript.h>

namespace qalder {

/// The one road by which the script API and the add-ons register anything: each call passes
/// through to the script engine, records the declaration text on the engine and counts a
/// rejected registration. A single rejected registration makes every later build fail, so
/// the counts are what the conformance test checks.
///
/// Record lines name the kind, the type where there is one, and the declaration as written:
/// "method String: qUInt length()", "behaviour String addref: void f()",
/// "function: void echo(const String& in)".
namespace ScriptRegistrar {

/// What one engine received. Lives on the engine as user data (ScriptRegistrar::UserDataType)
/// and is freed with the engine.
struct Record
{
    Array<String> declarations;
    int errors = 0;
};

/// Engine user-data slot of the record; 0 is the script host's, 1000 is used on type infos.
constexpr asPWORD UserDataType = 1001;

/// The record of an engine, made on first use. Registration thread only.
Record& recordOf(asIScriptEngine* engine);
/// The record when the engine has one, else null.
const Record* findRecord(const asIScriptEngine* engine);

void typedefType(asIScriptEngine* engine, const char* name, const char* type);
void enumType(asIScriptEngine* engine, const char* name);
void enumValue(asIScriptEngine* engine, const char* type, const char* name, int value);
void funcdef(asIScriptEngine* engine, const char* declaration);
void interfaceType(asIScriptEngine* engine, const char* name);
void interfaceMethod(asIScriptEngine* engine, const char* type, const char* declaration);
void objectType(asIScriptEngine* engine, const char* name, int byteSize, asDWORD flags);
void objectBehaviour(asIScriptEngine* engine, const char* type, asEBehaviours behaviour, const char* declaration,
                     const asSFuncPtr& function, asDWORD callConv, void* auxiliary = nullptr);
void objectMethod(asIScriptEngine* engine, const char* type, const char* declaration, const asSFuncPtr& function,
                  asDWORD callConv, void* auxiliary = nullptr);
void objectProperty(asIScriptEngine* engine, const char* type, const char* declaration, int byteOffset);
void globalFunction(asIScriptEngine* engine, const char* declaration, const asSFuncPtr& function, asDWORD callConv,
                    void* auxiliary = nullptr);
void globalProperty(asIScriptEngine* engine, const char* declaration, void* address);
void stringFactory(asIScriptEngine* engine, const char* type, asIStringFactory* factory);
void defaultArrayType(asIScriptEngine* engine, const char* type);

/// Records a registration refused before it reached the script engine, counted and logged
/// as a rejected one; `line` is written as the registration would have recorded it.
void refuse(asIScriptEngine* engine, const String& line, const char* reason);

} // namespace ScriptRegistrar

} // namespace qalder
