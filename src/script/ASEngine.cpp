#include "script/ASEngine.h"

#include "core/Argument.h"
#include "core/Error.h"
#include "core/Log.h"
#include "script/ASDelegate.h"
#include "script/CollectorPacing.h"

#include <angelscript.h>

#include <cstring>
#include <exception>
#include <iterator>
#include <vector>

namespace qalder {

namespace {

/// Script frames one call may stack up (recursion included) before it ends in "Stack overflow".
constexpr asPWORD MaxCallStackFrames = 10000;
/// Bytes of script stack (arguments and locals) one context may grow to.
constexpr asPWORD MaxScriptStackBytes = asPWORD(64) * 1024 * 1024;
/// Script calls that engine code may nest inside one another on the host's context.
constexpr uint32_t MaxNestedCalls = 100;
/// The script library's text for the same limit, which it checks a little later.
constexpr const char* TooManyNestedCalls = "Too many nested calls";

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

/// The function at this level of the context's call stack, with its file and line.
ScriptFrame frameAt(asIScriptContext* context, asUINT level)
{
    const char* section = nullptr;
    ScriptFrame frame;
    frame.line = context->GetLineNumber(level, nullptr, &section);
    frame.function = declarationOf(context->GetFunction(level));
    frame.section = section ? section : "?";
    return frame;
}

/// "declaration (file: line)".
String describe(const ScriptFrame& frame)
{
    String line;
    line.fromInt(frame.line);
    return String(frame.function, " (", String(frame.section, ": ", line, ")"));
}

String frameOf(asIScriptContext* context, asUINT level)
{
    return describe(frameAt(context, level));
}

/// A report of several lines, logged as one message: what a line holds is escaped, the
/// breaks between lines are the engine's own.
using ReportLines = std::vector<String>;

void logError(const ReportLines& lines)
{
    Logger::error(lines.data(), static_cast<uint32_t>(lines.size()));
}

/// Appends "Script call stack:" and one line per frame, innermost first. A deep stack (runaway
/// recursion) shows its ends only.
void addCallStack(ReportLines& lines, const ScriptFrames& frames)
{
    constexpr size_t Shown = 10;
    lines.emplace_back("Script call stack:");
    for (size_t level = 0; level < frames.size(); ++level) {
        if (level == Shown && frames.size() > Shown + 2) {
            String skipped;
            skipped.fromUint(static_cast<uint32_t>(frames.size() - Shown - 1));
            lines.push_back(String("    ... ", skipped, " frames more ..."));
            level = frames.size() - 1;
        }
        lines.push_back(String("    ", describe(frames[level])));
    }
}

/// The frames on the context up to the engine code that began the whole call; with
/// `nestedOnly`, up to the native function that made the innermost nested call.
ScriptFrames callFrames(asIScriptContext* context, bool nestedOnly = false)
{
    ScriptFrames frames;
    for (asUINT level = 0; level < context->GetCallstackSize(); ++level) {
        const asIScriptFunction* function = context->GetFunction(level);
        if (function == nullptr)
            break;
        frames.push_back(frameAt(context, level));
        if (nestedOnly && function->GetFuncType() == asFUNC_SYSTEM)
            break;
    }
    return frames;
}

void addCallStack(ReportLines& lines, asIScriptContext* context)
{
    addCallStack(lines, callFrames(context));
}

/// True when the innermost nested call on the context runs a script destructor: its exception
/// is the one the script library drops. One raised further in, under a native function the
/// destructor called, goes to that function, which hands it on or reports it.
bool inDestructor(asIScriptContext* context)
{
    for (asUINT level = 0; level < context->GetCallstackSize(); ++level) {
        asIScriptFunction* function = context->GetFunction(level);
        if (function == nullptr || function->GetFuncType() != asFUNC_SCRIPT)
            return false;
        if (function->GetObjectType() && function->GetName()[0] == '~')
            return true;
    }
    return false;
}

/// What the script library raises in the caller when a nested call it made ended in an exception.
constexpr const char* ExceptionInNestedCall = "An exception occurred in a nested call";

/// Whether the context runs a nested call: a native function below its innermost script frames.
bool inNestedCall(asIScriptContext* context)
{
    for (asUINT level = 0; level < context->GetCallstackSize(); ++level) {
        const asIScriptFunction* function = context->GetFunction(level);
        if (function == nullptr)
            return false;
        if (function->GetFuncType() == asFUNC_SYSTEM)
            return true;
    }
    return false;
}

/// Pops a pushed context state on every way out of a nested call, and counts the nesting.
class NestedState
{
public:
    NestedState(asIScriptContext* context, bool pushed, uint32_t& depth)
        : context_(context), pushed_(pushed), depth_(depth)
    {
        if (pushed_)
            ++depth_;
    }
    ~NestedState()
    {
        if (!pushed_)
            return;
        --depth_;
        if (context_->PopState() < 0)
            Logger::error("ASEngine: Couldn't restore the script context after a nested call");
        else if (raise_)
            context_->SetException(raise_);
        else if (abort_)
            context_->Abort();
    }
    NestedState(const NestedState&) = delete;
    NestedState& operator=(const NestedState&) = delete;

    /// Raises the exception in the script around this call once it is back.
    void raiseAfterPop(const char* text) { raise_ = text; }
    /// Stops the script around this call as well once it is back.
    void abortAfterPop() { abort_ = true; }

private:
    asIScriptContext* context_;
    bool pushed_;
    uint32_t& depth_;
    const char* raise_ = nullptr;
    bool abort_ = false;
};

/// The host context's line callback once its script was stopped: script code that runs on it
/// after the stop stops at its next statement too. A nested call the library makes as the stop
/// unwinds (an element's destructor) clears the stop still due in the script around it.
void stopAtLine(asIScriptContext* context, void*)
{
    context->Abort();
}

/// Runs inside AngelScript's catch of what a native call threw: the script exception keeps the
/// library's wording and gains the exception's own text, which would otherwise be lost.
void translateAppException(asIScriptContext* context, void*)
{
    try {
        throw;
    } catch (const std::exception& exception) {
        // Nothing may leave this handler: out of memory, AngelScript's own text stands.
        try {
            String text("Caught an exception from the application: ", exception.what());
            context->SetException(text.c_str());
        } catch (...) {
        }
    } catch (...) {
        // Nothing to add: AngelScript sets its own text.
    }
}

} // namespace

ASEngine::ASEngine(ApiRegistration registerApi)
{
    engine_ = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    if (engine_ == nullptr)
        reportError(1, String("Failed to initialize angelscript. Check angelscript version number to be: ",
                              ANGELSCRIPT_VERSION_STRING));
    if (engine_->SetMessageCallback(asMETHOD(ASEngine, messageCallback), this, asCALL_THISCALL) < 0)
        reportError(1, "ASEngine: Couldn't set messageCallback");
    if (engine_->SetTranslateAppExceptionCallback(asFUNCTION(translateAppException), nullptr, asCALL_CDECL) < 0)
        reportError(1, "ASEngine: Couldn't set the exception translation");
    // Registered get_/set_ pairs are properties without the "property" keyword.
    engine_->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
    // Runaway recursion ends in a script exception instead of taking all memory.
    engine_->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, MaxCallStackFrames);
    // Reserved whole from the start (address space, touched only as used): grown ten frames at
    // a time, a deep stack would be copied over and over.
    engine_->SetEngineProperty(asEP_INIT_CALL_STACK_SIZE, MaxCallStackFrames);
    engine_->SetEngineProperty(asEP_MAX_STACK_SIZE, MaxScriptStackBytes);
    engine_->SetEngineProperty(asEP_MAX_NESTED_CALLS, MaxNestedCalls + 10);
    // Contexts the script library asks for itself (destructors run from engine code) get the
    // same exception reporting as the host's own.
    engine_->SetContextCallbacks(&ASEngine::requestContext, &ASEngine::returnContext, this);
    CollectorPacing::install(engine_);

    // A dying script object or function invalidates the delegates bound to it.
    engine_->SetTypeInfoUserDataCleanupCallback([](asITypeInfo*) {}, 0);
    engine_->SetScriptObjectUserDataCleanupCallback(&invalidateObjectDelegates, 0);
    engine_->SetFunctionUserDataCleanupCallback(&invalidateFunctionDelegates, 0);
    engine_->SetUserData(this, 0);
    lifetime_ = SharedPtr<Lifetime>(new Lifetime);
    if (!lifetime_)
        reportError(1, "ASEngine: Out of memory!");
    lifetime_->host = this;

    if (registerApi)
        registerApi(engine_);
    engine_->SetEngineProperty(asEP_USE_CHARACTER_LITERALS, 1);
    context_ = createContext();
}

ASEngine::~ASEngine()
{
    // Delegates stop calling in as soon as the host goes.
    if (lifetime_) {
        std::lock_guard lock(lifetime_->postMutex);
        lifetime_->host = nullptr;
    }
    // Work posted for scripts still runs, on the destroying thread.
    dispatcher_.getQueue().runAll();
    if (context_)
        context_->Release();
    for (asIScriptContext* context : spareContexts_)
        context->Release();
    spareContexts_.clear();
    // The script library keeps bookkeeping per thread that used it, freed only from that thread.
    asThreadCleanup();
    Logger::info("... We should still check Angelscript's GC shutdown sometime later ;)");
    // The engine lives on: nothing may reach this host through it any more.
    if (engine_) {
        engine_->SetUserData(nullptr, 0);
        engine_->ClearMessageCallback();
        engine_->SetContextCallbacks(nullptr, nullptr, nullptr);
        keepAlive(engine_);
    }
}

bool ASEngine::Lifetime::post(const ThreadDispatcher::Function& task)
{
    std::lock_guard lock(postMutex);
    if (host == nullptr)
        return false;
    host->dispatcher_.post(task);
    return true;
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
    int built = builder_.buildModule(context_);
    if (context_->GetState() == asEXECUTION_ABORTED) {
        logStop(context_);
        abortForwarded_ = false;
        return false;
    }
    if (built < 0) {
        Logger::error("Error building script files. Check your Angelscript script code and try again.");
        return false;
    }
    return true;
}

bool ASEngine::hasScriptFunction(const String& declaration) const
{
    asIScriptModule* module = builder_.getModule();
    return module && module->GetFunctionByDecl(declaration.c_str());
}

void ASEngine::requestStop()
{
    stopRequested_.store(true, std::memory_order_release);
    // Safe from another thread: the running script stops at its next statement. A script
    // that starts later is refused by the flag.
    context_->Abort();
}

void ASEngine::reportNestedStop(asIScriptContext* context)
{
    logStop(context);
    // Only the host's context is run by the host, which would log the stop again.
    if (context == context_)
        abortForwarded_ = true;
}

void ASEngine::logStop(asIScriptContext* context)
{
    scriptCutOff_ = true;
    if (!stopAtLines_) {
        stopAtLines_ = true;
        context_->SetLineCallback(asFUNCTION(stopAtLine), nullptr, asCALL_CDECL);
    }
    if (abortForwarded_)
        return;
    ReportLines lines{String("ASEngine: Stopped the script in function: ", frameOf(context, 0))};
    addCallStack(lines, context);
    logError(lines);
}

asIScriptContext* ASEngine::createContext()
{
    asIScriptContext* context = engine_->CreateContext();
    if (context == nullptr)
        reportError(1, "ASEngine: Couldn't create a script context");
    context->SetExceptionCallback(asMETHOD(ASEngine, exceptionCallback), this, asCALL_THISCALL);
    return context;
}

asIScriptContext* ASEngine::requestContext(asIScriptEngine* /*engine*/, void* host)
{
    auto* self = static_cast<ASEngine*>(host);
    if (self->spareContexts_.empty()) {
        asIScriptContext* context = self->engine_->CreateContext();
        if (context)
            context->SetExceptionCallback(asMETHOD(ASEngine, exceptionCallback), self, asCALL_THISCALL);
        return context;
    }
    asIScriptContext* context = self->spareContexts_.back();
    self->spareContexts_.pop_back();
    return context;
}

void ASEngine::returnContext(asIScriptEngine* /*engine*/, asIScriptContext* context, void* host)
{
    context->Unprepare();
    static_cast<ASEngine*>(host)->spareContexts_.push_back(context);
}

void ASEngine::exceptionCallback(asIScriptContext* context)
{
    // Every exception passes here first: the frames raiseFrom hands over belong to this one, and
    // a later exception on the same context replaces them. One on another context (a destructor
    // run on a fresh one while this exception unwinds) leaves them alone.
    if (!pendingFrames_.empty() || context == raisedContext_) {
        raisedFrames_ = std::move(pendingFrames_);
        raisedContext_ = context;
        pendingFrames_.clear();
    }
    rememberNestedException(context);
    // The script library drops exceptions thrown in destructors without a word.
    if (!inDestructor(context))
        return;
    scriptFailed_ = true;
    const ScriptFrames frames = exceptionFrames(context);
    ReportLines lines{String("ASEngine: Exception in a script destructor: ", context->GetExceptionString(),
                             String(" in function: ", describe(frames.front())))};
    addCallStack(lines, frames);
    logError(lines);
}

ScriptFrames ASEngine::exceptionFrames(asIScriptContext* context, bool nestedOnly) const
{
    ScriptFrames frames = context == raisedContext_ ? raisedFrames_ : ScriptFrames();
    ScriptFrames own = callFrames(context, nestedOnly);
    // After a native call raised it, the innermost frame has moved on past the call, often to
    // the next line: the exception keeps the line it was raised on.
    const char* section = nullptr;
    ScriptFrame raised;
    raised.line = context->GetExceptionLineNumber(nullptr, &section);
    raised.function = declarationOf(context->GetExceptionFunction());
    raised.section = section ? section : "?";
    if (own.empty())
        own.push_back(std::move(raised));
    else if (context->GetExceptionFunction() == context->GetFunction(0))
        own.front() = std::move(raised);
    frames.insert(frames.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    return frames;
}

void ASEngine::rememberNestedException(asIScriptContext* context)
{
    const char* text = context->GetExceptionString();
    NestedException& nested = nestedException_;
    if (text && std::strcmp(text, ExceptionInNestedCall) == 0) {
        // The library's forward, one level out: the reason stays the one remembered.
        if (nested.context == context) {
            nested.forwardFunction = context->GetExceptionFunction();
            nested.forwardLine = context->GetExceptionLineNumber();
            nested.forwarded = true;
        }
        return;
    }
    if (!inNestedCall(context)) {
        nested = NestedException();
        return;
    }
    nested.context = context;
    nested.text = text ? text : "";
    nested.frames = exceptionFrames(context, true);
    nested.forwarded = false;
}

bool ASEngine::explainNestedException(asIScriptContext* context)
{
    NestedException& nested = nestedException_;
    const char* text = context->GetExceptionString();
    if (!nested.forwarded || nested.context != context || text == nullptr ||
        std::strcmp(text, ExceptionInNestedCall) != 0 || context->GetExceptionFunction() != nested.forwardFunction ||
        context->GetExceptionLineNumber() != nested.forwardLine)
        return false;
    NestedException taken = std::move(nested);
    nested = NestedException();
    raiseFrom(context, taken.text.c_str(), std::move(taken.frames));
    return true;
}

void ASEngine::raiseFrom(asIScriptContext* context, const char* text, ScriptFrames frames)
{
    pendingFrames_ = std::move(frames);
    context->SetException(text);
    // Not taken when the context has no exception callback of this host.
    pendingFrames_.clear();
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
    if (stopRequested_.load(std::memory_order_acquire)) {
        lastFailure_ = "the script host was stopped";
        // A script calling in stops too, instead of going on without the result.
        if (context_->GetState() == asEXECUTION_ACTIVE)
            context_->Abort();
        return false;
    }
    // A script that called into the engine is running: this call goes one level deeper on
    // the same context. A suspended context cannot be pushed; Prepare then refuses it.
    bool pushed = false;
    if (context_->GetState() == asEXECUTION_ACTIVE) {
        if (nestedCalls_ >= MaxNestedCalls) {
            // Each script around this call gets the exception in turn: none of them may go on
            // with a result that never came. The outermost call reports it.
            nestingOverflow_ = true;
            lastFailure_ = String("the exception: ", TooManyNestedCalls);
            context_->SetException(TooManyNestedCalls);
            return false;
        }
        if (context_->PushState() < 0) {
            Logger::error(String("ASEngine: Couldn't nest a call to: ", declarationOf(function)));
            return false;
        }
        pushed = true;
    }
    NestedState nesting(context_, pushed, nestedCalls_);
    if (!pushed)
        nestingOverflow_ = false;

    if (context_->Prepare(function) < 0) {
        Logger::error(String("ASEngine: Couldn't prepare a call to: ", declarationOf(function)));
        lastFailure_ = "the call could not be prepared";
        return false;
    }
    if (const String* error = setScriptArguments(context_, arguments, count)) {
        const String lines[] = {String("ASEngine: parameter error in function: ", declarationOf(function)), "", *error};
        Logger::error(lines, 3);
        lastFailure_ = *error;
        // Drop what was already set (references, copies); a pushed state goes with the pop.
        if (!pushed)
            context_->Unprepare();
        return false;
    }
    if (object)
        context_->SetObject(object);

    int state = context_->Execute();
    // A nested call stopped while the script was returning (a local's destructor) asks in vain
    // for the script around it to stop: it finishes, but was still cut off.
    if (state == asEXECUTION_FINISHED && abortForwarded_)
        state = asEXECUTION_ABORTED;
    if (state == asEXECUTION_FINISHED) {
        if (result)
            getFunctionReturnValue(context_, result);
        return true;
    }
    if (state == asEXECUTION_EXCEPTION && pushed && nestingOverflow_) {
        nesting.raiseAfterPop(TooManyNestedCalls);
        return false;
    }
    if (state == asEXECUTION_EXCEPTION) {
        const ScriptFrames frames = exceptionFrames(context_);
        String line;
        line.fromInt(frames.front().line);
        ReportLines lines{String("Error in function: ", frames.front().function, " Line nr: ", line),
                          String("Script file: ", frames.front().section)};
        addCallStack(lines, frames);
        Logger::info(lines.data(), static_cast<uint32_t>(lines.size()));
        lastFailure_ = String("the exception: ", context_->GetExceptionString());
        scriptFailed_ = true;
        reportError(0, String("Exception while running script: ", context_->GetExceptionString()));
    } else if (state == asEXECUTION_ABORTED) {
        // Logged where it stopped; the scripts around a nested call stop with it.
        logStop(context_);
        abortForwarded_ = pushed;
        if (pushed)
            nesting.abortAfterPop();
        lastFailure_ = "the script was stopped";
    } else {
        lastFailure_ = "the script did not finish";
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
    ++updates_;
    dispatcher_.getQueue().runAll();
    engine_->GarbageCollect(asGC_ONE_STEP, 1);
}

} // namespace qalder
