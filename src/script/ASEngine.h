#pragma once

#include "app/ScriptEngine.h"
#include "app/ThreadDispatcher.h"
#include "core/Map.h"
#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "script/AngelScriptFwd.h"
#include "script/ScriptBuilder.h"
#include "script/ScriptFrame.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qalder {

class Argument;

/// Kinds of the engine value types that scripts hold, by script type id (see typeKindMap).
enum qObjectTypeID : uint32_t
{
    QOT_STRING = 0,
    QOT_VECTOR2 = 1,
    QOT_VECTOR3 = 2,
    QOT_VECTOR4 = 3,
    QOT_QUATERNION = 4,
    QOT_TRANSFORM = 5,
};

/// The script host: owns the program's one AngelScript engine and its one context, builds
/// "QalderModule" from the main script and is the only road from engine code into scripts.
/// Created, used and destroyed on the game job; other threads only post tasks to it.
/// The AngelScript engine outlives the host: it stays alive until the process ends.
class ASEngine : public ScriptEngine
{
public:
    /// Registers a script API on a new engine; the application passes the whole API.
    using ApiRegistration = int (*)(asIScriptEngine*);

    /// Creates and configures the AngelScript engine and registers the API through
    /// `registerApi` (null registers nothing). Fatal when the engine cannot be created or the
    /// message callback cannot be set.
    explicit ASEngine(ApiRegistration registerApi);
    ~ASEngine() override;
    ASEngine(const ASEngine&) = delete;
    ASEngine& operator=(const ASEngine&) = delete;

    bool runScriptFunction(const String& declaration, Argument* arguments, uint32_t count,
                           Argument* result = nullptr) override;
    /// Fatal when the module cannot be made or the file (or an include) cannot be read.
    bool loadScriptFile(const String& path) override;
    /// Runs the tasks posted to the host, then one incremental garbage-collection step.
    void update() override;
    /// The number of updates begun so far, the one running included.
    uint64_t getUpdateCount() const { return updates_; }
    bool hasScriptFunction(const String& declaration) const override;
    bool hasScriptFailed() const override { return scriptFailed_; }
    bool wasScriptCutOff() const override { return scriptCutOff_; }
    /// Any thread: aborts the script running on the host's context and refuses every later
    /// call. A nested call is aborted with the script around it once this is repeated.
    void requestStop() override;

    /// Calls a script function, or a method of `object`, on the host's context; nested one
    /// level deeper when a script is running (past 100 levels the calling script gets an
    /// exception). True only when the script finished normally; else lastFailure() says why.
    bool executeScriptFunction(asIScriptFunction* function, void* object, Argument* arguments, uint32_t count,
                               Argument* result = nullptr);

    /// Sets the prepared context's arguments; null on success, else the error text (one
    /// static text, replaced by each error).
    static const String* setScriptArguments(asIScriptContext* context, Argument* arguments, uint32_t count);
    /// Reads the finished context's return value into `result` by its type; fatal for a type
    /// above AT_REFOBJECT.
    static void getFunctionReturnValue(asIScriptContext* context, Argument* result);

    /// The script library's message callback: compiler messages to the log.
    void messageCallback(const asSMessageInfo* message);
    /// Why the last failed executeScriptFunction failed ("the exception: ...").
    const String& lastFailure() const { return lastFailure_; }

    /// Other threads post work for scripts here; it runs in update, on the game job.
    ThreadDispatcher& getDispatcher() { return dispatcher_; }
    asIScriptEngine* getScriptEngine() const { return engine_; }
    asIScriptContext* getContext() const { return context_; }
    ScriptBuilder& getBuilder() { return builder_; }
    /// Script type id -> kind of engine value type; filled by the script API's declarations.
    Map<uint32_t, qObjectTypeID>& getTypeKindMap() { return typeKindMap_; }

    /// The frames of the exception raised on the context, innermost first: those of the nested
    /// call it came out of, when engine code raised it for one (see raiseFrom), then the
    /// context's call stack; with `nestedOnly`, its innermost nested call and the native
    /// function that made it.
    ScriptFrames exceptionFrames(asIScriptContext* context, bool nestedOnly = false) const;
    /// Engine code that ran script code (an element's opCmp) raises its exception in the
    /// calling script: the frames where it began lead that exception's reports.
    void raiseFrom(asIScriptContext* context, const char* text, ScriptFrames frames);

    /// Engine code whose own call of script code on a context (an element's opCmp) was stopped:
    /// logs the function the script was in, before the call's state is left, once for the
    /// scripts around the call, which the engine code then stops too.
    void reportNestedStop(asIScriptContext* context);

    /// Engine code that had the script library run an element's script code (a constructor, a
    /// copy) finds only the library's "An exception occurred in a nested call" when that code
    /// raised: this raises the exception again in the calling script with its own reason and the
    /// frames where it began. False, nothing changed, when the context's exception is no such
    /// forward.
    bool explainNestedException(asIScriptContext* context);

    /// The host whose engine this is (engine user data 0); null for an engine without host.
    static ASEngine* fromScriptEngine(const asIScriptEngine* engine);

    /// Names the host until it starts to go away. Everything that may outlive the host shares
    /// this one record (script delegates, thousands of them) instead of counting the host.
    struct Lifetime : qRefBase
    {
        /// Any thread: queues the task on the host's dispatcher; false, the task not queued,
        /// once the host has begun to go (the network receive threads post here).
        bool post(const ThreadDispatcher::Function& task);

        ASEngine* host = nullptr;
        /// Held by post and by the host's destructor while it clears `host`.
        std::mutex postMutex;
    };
    const SharedPtr<Lifetime>& getLifetime() const { return lifetime_; }

private:
    asIScriptContext* createContext();
    static asIScriptContext* requestContext(asIScriptEngine* engine, void* host);
    static void returnContext(asIScriptEngine* engine, asIScriptContext* context, void* host);
    /// Runs where a script exception is raised: logs those that the script library drops.
    void exceptionCallback(asIScriptContext* context);
    /// Logs where a stopped script was, unless a nested call already did for this stop, and
    /// counts the script cut off; script code on the host's context stops from then on.
    void logStop(asIScriptContext* context);
    /// Keeps an exception raised inside a nested call until the library's forward of it.
    void rememberNestedException(asIScriptContext* context);

    /// Owned by the constructing thread; posts go into its queue, never to SDL.
    ThreadDispatcher dispatcher_{false};
    ScriptBuilder builder_;
    asIScriptEngine* engine_ = nullptr;
    asIScriptContext* context_ = nullptr;
    Map<uint32_t, qObjectTypeID> typeKindMap_;
    /// Contexts handed back by the script library, for its next request.
    std::vector<asIScriptContext*> spareContexts_;
    String lastFailure_;
    /// The frames raiseFrom hands the exception it raises, and those of the last exception
    /// raised with frames, on raisedContext_.
    ScriptFrames pendingFrames_;
    ScriptFrames raisedFrames_;
    asIScriptContext* raisedContext_ = nullptr;
    /// The last exception raised inside a nested call, until the script library forwards it.
    struct NestedException
    {
        asIScriptContext* context = nullptr;
        String text;
        ScriptFrames frames;
        /// Where the library's forward was raised, once it was.
        const asIScriptFunction* forwardFunction = nullptr;
        int forwardLine = 0;
        bool forwarded = false;
    };
    NestedException nestedException_;
    bool scriptFailed_ = false;
    bool scriptCutOff_ = false;
    /// Calls nested on the context now, and whether the deepest went past the limit.
    uint32_t nestedCalls_ = 0;
    bool nestingOverflow_ = false;
    /// A nested call was stopped and the scripts around it are being stopped too.
    bool abortForwarded_ = false;
    /// Script code on the host's context stops at every statement: its script was stopped.
    bool stopAtLines_ = false;
    std::atomic<bool> stopRequested_{false};
    uint64_t updates_ = 0;
    SharedPtr<Lifetime> lifetime_;
};

} // namespace qalder
