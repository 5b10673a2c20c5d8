/*
 * Registers script API items with a script engine while keeping an account of them. Each wrapper
 * makes the engine call and hands its result, with a readable line, to note, which appends the
 * line to the engine's Record and, for a negative result, counts an error and logs the line with
 * the code. recordOf makes the Record on first use and stores it as engine user data under
 * UserDataType; freeRecord deletes it when the engine frees that data, and findRecord reads it
 * without making one. refuse records and counts a registration that never reached the engine.
 */
#include "script/ScriptRegistrar.h"

#include "core/Log.h"

namespace qalder {

namespace ScriptRegistrar {

namespace {

// Engine cleanup callback for the record slot; it is installed only when a record is made.
void freeRecord(asIScriptEngine* engine)
{
    delete static_cast<Record*>(engine->GetUserData(UserDataType));
}

// Lower-case behaviour names for record lines, as in "behaviour String addref: void f()";
// behaviours not listed give "unknown".
const char* behaviourName(asEBehaviours behaviour)
{
    switch (behaviour) {
    case asBEHAVE_CONSTRUCT: return "construct";
    case asBEHAVE_LIST_CONSTRUCT: return "listconstruct";
    case asBEHAVE_DESTRUCT: return "destruct";
    case asBEHAVE_FACTORY: return "factory";
    case asBEHAVE_LIST_FACTORY: return "listfactory";
    case asBEHAVE_ADDREF: return "addref";
    case asBEHAVE_RELEASE: return "release";
    case asBEHAVE_GET_WEAKREF_FLAG: return "getweakrefflag";
    case asBEHAVE_TEMPLATE_CALLBACK: return "templatecallback";
    case asBEHAVE_GETREFCOUNT: return "getrefcount";
    case asBEHAVE_SETGCFLAG: return "setgcflag";
    case asBEHAVE_GETGCFLAG: return "getgcflag";
    case asBEHAVE_ENUMREFS: return "enumrefs";
    case asBEHAVE_RELEASEREFS: return "releaserefs";
    default: return "unknown";
    }
}

/// Records the line and counts the result; the script library has already reported why it
/// refused, through the message callback.
void note(asIScriptEngine* engine, int result, const String& line)
{
    // Successful registrations are recorded too, so the record lists everything registered, in
    // order.
    Record& record = recordOf(engine);
    record.declarations.add(line);
    if (result >= 0)
        return;
    ++record.errors;
    String code;
    code.fromInt(result);
    // For a result of -5 the log reads "Script API: registration rejected (-5): " followed by the
    // line.
    Logger::error(String("Script API: registration rejected (", code, "): ", line));
}

} // namespace

Record& recordOf(asIScriptEngine* engine)
{
    auto* record = static_cast<Record*>(engine->GetUserData(UserDataType));
    if (record == nullptr) {
        record = new Record;
        // The cleanup callback is set before the record is attached, so the record is deleted with
        // the engine.
        engine->SetEngineUserDataCleanupCallback(freeRecord, UserDataType);
        engine->SetUserData(record, UserDataType);
    }
    return *record;
}

const Record* findRecord(const asIScriptEngine* engine)
{
    // Null when nothing has been registered through these functions on this engine.
    return static_cast<const Record*>(engine->GetUserData(UserDataType));
}

void typedefType(asIScriptEngine* engine, const char* name, const char* type)
{
    note(engine, engine->RegisterTypedef(name, type), String("typedef ", name, " ", type));
}

void enumType(asIScriptEngine* engine, const char* name)
{
    note(engine, engine->RegisterEnum(name), String("enum ", name));
}

void enumValue(asIScriptEngine* engine, const char* type, const char* name, int value)
{
    String number;
    number.fromInt(value);
    // For enumValue(engine, "Color", "Red", 2) the line is "enumvalue Color: Red = 2".
    note(engine, engine->RegisterEnumValue(type, name, value),
         String("enumvalue ", type, ": ", String(name, " = ", number)));
}

void funcdef(asIScriptEngine* engine, const char* declaration)
{
    note(engine, engine->RegisterFuncdef(declaration), String("funcdef: ", declaration));
}

void interfaceType(asIScriptEngine* engine, const char* name)
{
    note(engine, engine->RegisterInterface(name), String("interface ", name));
}

void interfaceMethod(asIScriptEngine* engine, const char* type, const char* declaration)
{
    note(engine, engine->RegisterInterfaceMethod(type, declaration),
         String("interfacemethod ", type, ": ", declaration));
}

void objectType(asIScriptEngine* engine, const char* name, int byteSize, asDWORD flags)
{
    note(engine, engine->RegisterObjectType(name, byteSize, flags), String("type ", name));
}

void objectBehaviour(asIScriptEngine* engine, const char* type, asEBehaviours behaviour, const char* declaration,
                     const asSFuncPtr& function, asDWORD callConv, void* auxiliary)
{
    int result = engine->RegisterObjectBehaviour(type, behaviour, declaration, function, callConv, auxiliary);
    // For example a construct behaviour on "Vec2" with "void f()" is recorded as "behaviour Vec2
    // construct: void f()".
    note(engine, result, String("behaviour ", type, " ", behaviourName(behaviour), String(": ", declaration)));
}

void objectMethod(asIScriptEngine* engine, const char* type, const char* declaration, const asSFuncPtr& function,
                  asDWORD callConv, void* auxiliary)
{
    int result = engine->RegisterObjectMethod(type, declaration, function, callConv, auxiliary);
    note(engine, result, String("method ", type, ": ", declaration));
}

void objectProperty(asIScriptEngine* engine, const char* type, const char* declaration, int byteOffset)
{
    note(engine, engine->RegisterObjectProperty(type, declaration, byteOffset),
         String("property ", type, ": ", declaration));
}

void globalFunction(asIScriptEngine* engine, const char* declaration, const asSFuncPtr& function, asDWORD callConv,
                    void* auxiliary)
{
    int result = engine->RegisterGlobalFunction(declaration, function, callConv, auxiliary);
    note(engine, result, String("function: ", declaration));
}

void globalProperty(asIScriptEngine* engine, const char* declaration, void* address)
{
    note(engine, engine->RegisterGlobalProperty(declaration, address), String("global: ", declaration));
}

void stringFactory(asIScriptEngine* engine, const char* type, asIStringFactory* factory)
{
    note(engine, engine->RegisterStringFactory(type, factory), String("stringfactory ", type));
}

void defaultArrayType(asIScriptEngine* engine, const char* type)
{
    note(engine, engine->RegisterDefaultArrayType(type), String("defaultarray ", type));
}

void refuse(asIScriptEngine* engine, const String& line, const char* reason)
{
    Record& record = recordOf(engine);
    record.declarations.add(line);
    ++record.errors;
    // Logged in the same form as note, with the reason in place of the numeric code.
    Logger::error(String("Script API: registration rejected (", reason, String("): ", line)));
}

} // namespace ScriptRegistrar

} // namespace qalder
