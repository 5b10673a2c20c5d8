#include "script/ASEngine.h"

#include "core/Argument.h"
#include "core/Error.h"
#include "core/Log.h"
#include "script/ASDelegate.h"

#include <angelscript.h>

#include <vector>

namespace qalder {

namespace {

// The engine is never released (script objects live until the process ends); keeping it
// reachable says so to leak checkers as well.
void keepAlive(asIScriptEngine* engine)
{
    static auto* engines = new std::vector<asIScriptEngine*>;
    engines->push_back(engine);
}

String& argumentErrorText()
{
    static String text;
    return text;
}

String declarationOf(const asIScriptFunction* function)
{
    return function ? String(function->GetDeclaration(true, false, false)) : String("(null)");
}

/// Pops a pushed context state on every way out of a nested call.
class NestedState
{
public:
    NestedState(asIScriptContext* context, bool pushed) : context_(context), pushed_(pushed) {}
    ~NestedState()
    {
        if (pushed_ && context_->PopState() < 0)
            Logger::error("ASEngine: Couldn't restore the script context after a nested call");
    }
    NestedState(const NestedState&) = delete;
    NestedState& operator=(const NestedState&) = delete;

private:
    asIScriptContext* context_;
    bool pushed_;
};

} // namespace

ASEngine::ASEngine(ApiRegistration registerApi)
{
    engine_ = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    if (engine_ == nullptr)
        reportError(1, String("Failed to initialize angelscript. Check angelscript version number to be: ",
                              ANGELSCRIPT_VERSION_STRING));
    if (engine_->SetMessageCallback(asMETHOD(ASEngine, messageCallback), this, asCALL_THISCALL) < 0)
        reportError(1, "ASEngine: Couldn't set messageCallback");
    // Registered get_/set_ pairs are properties without the "property" keyword.
    engine_->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);

    // A dying script object or function invalidates the delegates bound to it.
    engine_->SetTypeInfoUserDataCleanupCallback([](asITypeInfo*) {}, 0);
    engine_->SetScriptObjectUserDataCleanupCallback(&invalidateObjectDelegates, 0);
    engine_->SetFunctionUserDataCleanupCallback(&invalidateFunctionDelegates, 0);
    engine_->SetUserData(this, 0);

    if (registerApi)
        registerApi(engine_);
    engine_->SetEngineProperty(asEP_USE_CHARACTER_LITERALS, 1);
    context_ = engine_->CreateContext();
}

ASEngine::~ASEngine()
{
    // Work posted for scripts still runs, on the destroying thread.
    dispatcher_.getQueue().runAll();
    if (context_)
        context_->Release();
    // The script library keeps bookkeeping per thread that used it, freed only from that thread.
    asThreadCleanup();
    Logger::info("... We should still check Angelscript's GC shutdown sometime later ;)");
    // The engine lives on: nothing may reach this host through it any more.
    if (engine_) {
        engine_->SetUserData(nullptr, 0);
        engine_->ClearMessageCallback();
        keepAlive(engine_);
    }
}

ASEngine* ASEngine::fromScriptEngine(const asIScriptEngine* engine)
{
    return engine ? static_cast<ASEngine*>(engine->GetUserData(0)) : nullptr;
}

bool ASEngine::loadScriptFile(const String& path)
{
    Logger::info(String("ASEngine: Loading script file: ", path));
    if (builder_.startNewModule(engine_, "QalderModule") < 0)
        reportError(1, "ASEngine: Error creating script module!");
    if (builder_.addSectionFromFile(path) < 0)
        reportError(1, "ASEngine: Error loading script file!");
    if (builder_.buildModule() < 0) {
        Logger::error("Error building script files. Check your Angelscript script code and try again.");
        return false;
    }
    return true;
}

bool ASEngine::runScriptFunction(const String& declaration, Argument* arguments, uint32_t count, Argument* result)
{
    asIScriptModule* module = builder_.getModule();
    asIScriptFunction* function = module ? module->GetFunctionByDecl(declaration.c_str()) : nullptr;
    if (function == nullptr) {
        Logger::warning("ASEngine: Specified script function could not be found");
        return false;
    }
    return executeScriptFunction(function, nullptr, arguments, count, result);
}

bool ASEngine::executeScriptFunction(asIScriptFunction* function, void* object, Argument* arguments, uint32_t count,
                                     Argument* result)
{
    // A script that called into the engine is running: this call goes one level deeper on
    // the same context. A suspended context cannot be pushed; Prepare then refuses it.
    bool pushed = false;
    if (context_->GetState() == asEXECUTION_ACTIVE) {
        if (context_->PushState() < 0) {
            Logger::error(String("ASEngine: Couldn't nest a call to: ", declarationOf(function)));
            return false;
        }
        pushed = true;
    }
    NestedState nesting(context_, pushed);

    if (context_->Prepare(function) < 0) {
        Logger::error(String("ASEngine: Couldn't prepare a call to: ", declarationOf(function)));
        return false;
    }
    if (const String* error = setScriptArguments(context_, arguments, count)) {
        Logger::error(String("ASEngine: parameter error in function: ", declarationOf(function), "\n\n", *error));
        // Drop what was already set (references, copies); a pushed state goes with the pop.
        if (!pushed)
            context_->Unprepare();
        return false;
    }
    if (object)
        context_->SetObject(object);

    int state = context_->Execute();
    if (state == asEXECUTION_FINISHED) {
        if (result)
            getFunctionReturnValue(context_, result);
        return true;
    }
    if (state == asEXECUTION_EXCEPTION) {
        String line;
        line.fromInt(context_->GetExceptionLineNumber());
        Logger::info(String("Error in function: ", declarationOf(context_->GetExceptionFunction()), " Line nr: ", line));
        reportError(0, String("Exception while running script: ", context_->GetExceptionString()));
    }
    return false;
}

const String* ASEngine::setScriptArguments(asIScriptContext* context, Argument* arguments, uint32_t count)
{
    if (arguments == nullptr || count == 0)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const Argument& argument = arguments[i];
        int result = asSUCCESS;
        switch (argument.type) {
        case AT_BYTE:
        case AT_UBYTE: result = context->SetArgByte(i, argument.uByteVal); break;
        case AT_SHORT:
        case AT_USHORT: result = context->SetArgWord(i, argument.uShortVal); break;
        case AT_INT:
        case AT_UINT: result = context->SetArgDWord(i, argument.uIntVal); break;
        case AT_FLOAT: result = context->SetArgFloat(i, argument.floatVal); break;
        case AT_INT64:
        case AT_UINT64: result = context->SetArgQWord(i, argument.uInt64Val); break;
        case AT_DOUBLE: result = context->SetArgDouble(i, argument.doubleVal); break;
        case AT_OBJECT: result = context->SetArgObject(i, argument.object); break;
        case AT_REFOBJECT: result = context->SetArgObject(i, argument.reference.get()); break;
        default: break;
        }
        if (result < 0) {
            String index;
            index.fromUint(i);
            argumentErrorText() = String("Argument ", index, " is Invalid");
            return &argumentErrorText();
        }
    }
    return nullptr;
}

void ASEngine::getFunctionReturnValue(asIScriptContext* context, Argument* result)
{
    switch (result->type) {
    case AT_BYTE:
    case AT_UBYTE: result->uByteVal = context->GetReturnByte(); break;
    case AT_SHORT:
    case AT_USHORT: result->uShortVal = context->GetReturnWord(); break;
    case AT_INT:
    case AT_UINT: result->uIntVal = context->GetReturnDWord(); break;
    case AT_FLOAT: result->floatVal = context->GetReturnFloat(); break;
    case AT_INT64:
    case AT_UINT64: result->uInt64Val = context->GetReturnQWord(); break;
    case AT_DOUBLE: result->doubleVal = context->GetReturnDouble(); break;
    // Valid until the context is used again; no reference is taken.
    case AT_OBJECT: result->object = context->GetReturnObject(); break;
    case AT_REFOBJECT:
        result->reference = SharedPtr<qRefBase>(static_cast<qRefBase*>(context->GetReturnObject()));
        break;
    default: reportError(1, "getFunctionReturnValue: What the butt?!");
    }
}

void ASEngine::messageCallback(const asSMessageInfo* message)
{
    String row;
    String column;
    row.fromInt(message->row);
    column.fromInt(message->col);
    String line(String("In ", message->section, ": ", message->message), " at row: ", row, " col: ", column);
    switch (message->type) {
    case asMSGTYPE_ERROR: Logger::error(line); break;
    case asMSGTYPE_WARNING: Logger::warning(line); break;
    case asMSGTYPE_INFORMATION: Logger::info(line); break;
    default: break;
    }
}

void ASEngine::update()
{
    dispatcher_.getQueue().runAll();
    engine_->GarbageCollect(asGC_ONE_STEP, 1);
}

} // namespace qalder
