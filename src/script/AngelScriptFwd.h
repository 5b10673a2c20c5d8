#pragma once

// Forward declarations of the script library's types for engine headers. The library's
// classes live in namespace AngelScript (AS_DEBIAN_LIB); angelscript.h brings them into the
// global namespace, and so does this header.

namespace AngelScript {
class asILockableSharedBool;
class asIScriptContext;
class asIScriptEngine;
class asIScriptFunction;
class asIScriptModule;
class asIScriptObject;
class asITypeInfo;
struct asSMessageInfo;
} // namespace AngelScript

using AngelScript::asILockableSharedBool;
using AngelScript::asIScriptContext;
using AngelScript::asIScriptEngine;
using AngelScript::asIScriptFunction;
using AngelScript::asIScriptModule;
using AngelScript::asIScriptObject;
using AngelScript::asITypeInfo;
using AngelScript::asSMessageInfo;
