/*
 * Tests ASEngine, the host that loads and runs AngelScript code: calls with typed arguments and
 * results, calls nested through native functions, script and native exceptions, suspension,
 * compiler messages, garbage collection in update, tasks posted to its ThreadDispatcher, its
 * destruction, and stops requested from another thread. Natives registered in SetUp let scripts
 * call back into the host, suspend themselves or throw C++ exceptions. load writes the code to
 * main.as in a temporary directory before the host loads it, and most checks read the result
 * Argument and the log captured during the call.
 */
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#include "core/Error.h"
#include "math/Vector3.h"
#include "tests/support/FatalError.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::TempDir;

namespace {

/// Engine code that a script calls and that calls back into scripts, as an event firing
/// during a script would: "void fire(int kind)" calls "void inner(int8)" with an argument
/// of the kind's type.
void fire(int kind)
{
    // Finds the host from the engine of the script context that is running this native call.
    ASEngine* host = ASEngine::fromScriptEngine(asGetActiveContext()->GetEngine());
    // Kind 0 passes an int8 that matches inner's parameter.
    Argument argument(static_cast<int8_t>(7));
    if (kind == 1)
        argument = Argument(static_cast<int32_t>(7)); // wrong width for int8
    host->runScriptFunction("void inner(int8)", &argument, 1);
}

/// Engine code that calls back into "int down(int)" and returns its result (-1000 when the
/// call fails), as an event fired from a script handler would nest.
int deeper(int n)
{
    ASEngine* host = ASEngine::fromScriptEngine(asGetActiveContext()->GetEngine());
    Argument argument(static_cast<int32_t>(n));
    // The result starts at -1000, so a failed call leaves that value to return.
    Argument result(static_cast<int32_t>(-1000));
    host->runScriptFunction("int down(int)", &argument, 1, &result);
    return result.intVal;
}

/// Suspends the script that calls it.
void suspend()
{
    asGetActiveContext()->Suspend();
}

/// Engine code that fails with a C++ exception: a standard one with a text (kind 0), the
/// engine's own (1), or one that is no std::exception (2).
void failNatively(int kind)
{
    if (kind == 0)
        throw std::runtime_error("the disk is on fire");
    if (kind == 1)
        throw QalderException("Vector has length 0!");
    // Any kind other than 0 or 1 throws an int.
    throw 7;
}

class ASEngineTest : public test::ScriptFixture
{
protected:
    // Registers the four natives on the fixture's engine; the stop test calls this again for each
    // fresh host.
    void SetUp() override
    {
        ASSERT_GE(engine()->RegisterGlobalFunction("void fire(int)", asFUNCTION(fire), asCALL_CDECL), 0);
        ASSERT_GE(engine()->RegisterGlobalFunction("void suspend()", asFUNCTION(suspend), asCALL_CDECL), 0);
        ASSERT_GE(engine()->RegisterGlobalFunction("int deeper(int)", asFUNCTION(deeper), asCALL_CDECL), 0);
        ASSERT_GE(engine()->RegisterGlobalFunction("void failNatively(int)", asFUNCTION(failNatively), asCALL_CDECL),
                  0);
    }

    /// Loads the code as the main script through the host.
    bool load(const std::string& code) { return host->loadScriptFile(String(dir.write("main.as", code).c_str())); }

    // Holds main.as, whose path appears in the compiler messages.
    TempDir dir;
};

TEST_F(ASEngineTest, NestedCallsRunOneLevelDeeperAndTheOuterScriptGoesOn)
{
    ASSERT_TRUE(load("int innerValue = 0;\n"
                     "void inner(int8 v) { int local = v * 2; innerValue += local; }\n"
                     "int outer() { int mine = 5; fire(0); fire(0); return mine * 100 + innerValue; }\n"));
    // Each fire(0) passes 7, so inner adds 14 twice for an innerValue of 28, and outer returns 5 *
    // 100 + 28 = 528.
    Argument result(0);
    ASSERT_TRUE(host->runScriptFunction("int outer()", nullptr, 0, &result));
    EXPECT_EQ(result.intVal, 528);
    // After the nested calls return, the context is finished rather than left mid-call.
    EXPECT_EQ(host->getContext()->GetState(), asEXECUTION_FINISHED);
}

TEST_F(ASEngineTest, ArgumentErrorInANestedCallIsLoggedAndTheOuterScriptGoesOn)
{
    ASSERT_TRUE(load("int calls = 0;\n"
                     "void inner(int8 v) { calls++; }\n"
                     "int outer() { int mine = 5; fire(1); return mine + calls; }\n"));
    LogCapture log;
    Argument result(0);
    ASSERT_TRUE(host->runScriptFunction("int outer()", nullptr, 0, &result));
    // inner never ran, so calls stays 0 and outer returns 5.
    EXPECT_EQ(result.intVal, 5);
    EXPECT_NE(log.text().find(
                  "ERROR - ASEngine: parameter error in function: void inner(int8)\n\nArgument 0 is Invalid\n"),
              std::string::npos)
        << log.text();
}

TEST_F(ASEngineTest, NestingPastTheLimitRaisesAnExceptionInEveryScriptLevel)
{
    ASSERT_TRUE(load("int levels = 0;\n"
                     "int down(int n) { levels++; return n == 0 ? 0 : deeper(n - 1) + 1; }\n"));
    struct Case
    {
        const char* name;
        int depth;
        bool finishes;
    };
    // down(n) nests through deeper n times and returns n; 100 levels finish, 150 go past the
    // host's limit.
    const Case cases[] = {{"at the limit", 100, true}, {"past it", 150, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Argument argument(static_cast<int32_t>(c.depth));
        Argument result(static_cast<int32_t>(-1));
        EXPECT_EQ(host->runScriptFunction("int down(int)", &argument, 1, &result), c.finishes);
        if (c.finishes) {
            EXPECT_EQ(result.intVal, c.depth);
            continue;
        }
        // Reported once, by the outermost call; no level returned a made-up result.
        const std::string& text = log.text();
        EXPECT_TRUE(log.hasLine("WARNING - Exception while running script: Too many nested calls")) << text;
        EXPECT_EQ(text.find("Exception while running script"), text.rfind("Exception while running script"));
        EXPECT_EQ(text.find("-1000"), std::string::npos);
    }
}

TEST_F(ASEngineTest, ACallWhileTheContextIsSuspendedFailsAndLeavesItResumable)
{
    ASSERT_TRUE(load("int other() { return 1; }\n"
                     "int outer() { int mine = 6; suspend(); return mine * 7; }\n"));
    asIScriptContext* context = host->getContext();
    // outer suspends itself, so the run reports false and the context stays suspended.
    EXPECT_FALSE(host->runScriptFunction("int outer()", nullptr, 0));
    ASSERT_EQ(context->GetState(), asEXECUTION_SUSPENDED);

    LogCapture log;
    Argument result(0);
    // A call can't be prepared while the context is suspended; it is refused with an error and the
    // suspension survives.
    EXPECT_FALSE(host->runScriptFunction("int other()", nullptr, 0, &result));
    EXPECT_TRUE(log.hasLine("ERROR - ASEngine: Couldn't prepare a call to: int other()")) << log.text();
    ASSERT_EQ(context->GetState(), asEXECUTION_SUSPENDED);
    // Resuming finishes outer with 6 * 7 = 42.
    ASSERT_EQ(context->Execute(), asEXECUTION_FINISHED);
    EXPECT_EQ(context->GetReturnDWord(), 42u);
}

TEST_F(ASEngineTest, ArgumentsOfEveryKindReachTheScript)
{
    ASSERT_TRUE(load(
        "String@ all(int8 a, uint8 b, int16 c, uint16 d, int e, uint f, float g, int64 h, uint64 i,"
        " double j, String@ k, String@ l) {\n"
        "  return String(a) + \" \" + String(b) + \" \" + String(c) + \" \" + String(d) + \" \" + String(e) + \" \""
        " + String(f) + \" \" + String(g) + \" \" + String(h == -5000000000) + \" \" + String(i == 6000000000)"
        " + \" \" + String(j == 0.125) + \" \" + k + \" \" + String(l is null);\n"
        "}\n"));
    SharedPtr<String> text(new String("text"));
    // One Argument per parameter, each built from a value of the parameter's exact type; the
    // 64-bit values and the double are compared inside the script, and the null handle reaches l
    // as null.
    Argument arguments[] = {
        Argument(static_cast<int8_t>(-1)),
        Argument(static_cast<uint8_t>(200)),
        Argument(static_cast<int16_t>(-300)),
        Argument(static_cast<uint16_t>(60000)),
        Argument(static_cast<int32_t>(-7)),
        Argument(static_cast<uint32_t>(4000000000u)),
        Argument(2.5f),
        Argument(static_cast<int64_t>(-5000000000)),
        Argument(static_cast<uint64_t>(6000000000)),
        Argument(0.125),
        Argument(static_cast<qRefBase*>(text.get())),
        Argument(static_cast<qRefBase*>(nullptr)),
    };
    Argument result(static_cast<qRefBase*>(nullptr));
    ASSERT_TRUE(host->runScriptFunction("String@ all(int8, uint8, int16, uint16, int, uint, float, int64, uint64,"
                                        " double, String@, String@)",
                                        arguments, 12, &result));
    auto* returned = static_cast<String*>(result.reference.get());
    ASSERT_NE(returned, nullptr);
    EXPECT_STREQ(returned->c_str(), "-1 200 -300 60000 -7 4000000000 2.5 true true true text true");
}

TEST_F(ASEngineTest, ReturnValuesAreReadByTheResultType)
{
    ASSERT_TRUE(load("int8 b() { return -3; }\n"
                     "uint16 w() { return 65000; }\n"
                     "int i() { return -70000; }\n"
                     "float f() { return 1.5f; }\n"
                     "int64 q() { return -5000000000; }\n"
                     "double d() { return 0.25; }\n"
                     "Vector3 v() { return Vector3(1, 2, 3); }\n"
                     "String@ s() { return \"handle\"; }\n"));
    // The type the Argument is built with chooses which field the result is read into.
    Argument byteResult(static_cast<int8_t>(0));
    ASSERT_TRUE(host->runScriptFunction("int8 b()", nullptr, 0, &byteResult));
    EXPECT_EQ(byteResult.byteVal, -3);
    Argument wordResult(static_cast<uint16_t>(0));
    ASSERT_TRUE(host->runScriptFunction("uint16 w()", nullptr, 0, &wordResult));
    EXPECT_EQ(wordResult.uShortVal, 65000);
    Argument intResult(0);
    ASSERT_TRUE(host->runScriptFunction("int i()", nullptr, 0, &intResult));
    EXPECT_EQ(intResult.intVal, -70000);
    Argument floatResult(0.0f);
    ASSERT_TRUE(host->runScriptFunction("float f()", nullptr, 0, &floatResult));
    EXPECT_EQ(floatResult.floatVal, 1.5f);
    Argument int64Result(static_cast<int64_t>(0));
    ASSERT_TRUE(host->runScriptFunction("int64 q()", nullptr, 0, &int64Result));
    EXPECT_EQ(int64Result.int64Val, -5000000000);
    Argument doubleResult(0.0);
    ASSERT_TRUE(host->runScriptFunction("double d()", nullptr, 0, &doubleResult));
    EXPECT_EQ(doubleResult.doubleVal, 0.25);
    // A value-type result arrives as an object pointer, a handle result as a reference.
    Argument objectResult(static_cast<void*>(nullptr));
    ASSERT_TRUE(host->runScriptFunction("Vector3 v()", nullptr, 0, &objectResult));
    ASSERT_NE(objectResult.object, nullptr);
    EXPECT_EQ(static_cast<Vector3*>(objectResult.object)->z, 3.0f);
    Argument handleResult(static_cast<qRefBase*>(nullptr));
    ASSERT_TRUE(host->runScriptFunction("String@ s()", nullptr, 0, &handleResult));
    ASSERT_NE(handleResult.reference.get(), nullptr);
    EXPECT_STREQ(static_cast<String*>(handleResult.reference.get())->c_str(), "handle");

    Argument unknown(0);
    // A type value the reader has no case for is fatal, with the reader's own text.
    unknown.type = static_cast<qArgumentType>(12);
    EXPECT_EQ(test::fatalText([&] { host->runScriptFunction("int i()", nullptr, 0, &unknown); }),
              "getFunctionReturnValue: What the butt?!");
    // The context is usable afterwards.
    EXPECT_TRUE(host->runScriptFunction("int i()", nullptr, 0, &intResult));
}

TEST_F(ASEngineTest, MethodsRunOnTheGivenObject)
{
    ASSERT_TRUE(load("class Counter { int n = 40; int next() { return ++n; } }\n"
                     "Counter@ make() { return Counter(); }\n"));
    Argument made(static_cast<void*>(nullptr));
    ASSERT_TRUE(host->runScriptFunction("Counter@ make()", nullptr, 0, &made));
    auto* object = static_cast<asIScriptObject*>(made.object);
    ASSERT_NE(object, nullptr);
    // The test holds its own reference to the script object and releases it at the end.
    object->AddRef();
    asIScriptFunction* next = object->GetObjectType()->GetMethodByDecl("int next()");
    Argument result(0);
    ASSERT_TRUE(host->executeScriptFunction(next, object, nullptr, 0, &result));
    ASSERT_TRUE(host->executeScriptFunction(next, object, nullptr, 0, &result));
    // next runs on the same object twice, so n goes from 40 to 41 and then to 42.
    EXPECT_EQ(result.intVal, 42);
    object->Release();
}

TEST_F(ASEngineTest, ScriptExceptionsAreLoggedAndTheCallFails)
{
    ASSERT_TRUE(load("void main() {\n"
                     "  int[] a;\n"
                     "  a[3] = 1;\n"
                     "}\n"));
    LogCapture log;
    EXPECT_FALSE(host->runScriptFunction("void main()", nullptr, 0));
    // The reported line is the script's out-of-range a[3] = 1.
    EXPECT_TRUE(log.hasLine("Error in function: void main() Line nr: 3")) << log.text();
    EXPECT_TRUE(log.hasLine("WARNING - Exception while running script: Index out of bounds")) << log.text();
}

// The library's own text alone ("Caught an exception from the application") left a game's author
// without the reason the engine had thrown.
TEST_F(ASEngineTest, AnExceptionFromANativeCallCarriesItsText)
{
    struct Case
    {
        int kind;
        const char* exception;
    };
    // Kind 2 throws an int, which carries no text, so the library's text stands alone.
    const Case cases[] = {
        {0, "Caught an exception from the application: the disk is on fire"},
        {1, "Caught an exception from the application: Vector has length 0!"},
        {2, "Caught an exception from the application"},
    };
    ASSERT_TRUE(load("bool caught = false;\n"
                     "void main(int kind) {\n"
                     "  failNatively(kind);\n"
                     "}\n"
                     "void guarded(int kind) {\n"
                     "  try { failNatively(kind); } catch { caught = true; }\n"
                     "}\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exception);
        LogCapture log;
        Argument kind(static_cast<int32_t>(c.kind));
        EXPECT_FALSE(host->runScriptFunction("void main(int)", &kind, 1));
        // The fixture's exceptionText() must hold the library's text with the native exception's
        // message appended.
        EXPECT_EQ(exceptionText(), c.exception);
        EXPECT_TRUE(log.hasLine("Error in function: void main(int) Line nr: 3")) << log.text();
        EXPECT_TRUE(log.hasLine(std::string("WARNING - Exception while running script: ") + c.exception)) << log.text();
        // A script may still catch it.
        EXPECT_TRUE(host->runScriptFunction("void guarded(int)", &kind, 1));
    }
}

TEST_F(ASEngineTest, MissingFunctionsAreWarnedAboutAndNothingRuns)
{
    ASSERT_TRUE(load("int runs = 0; void main() { runs++; }\n"));
    LogCapture log;
    EXPECT_FALSE(host->runScriptFunction("void other()", nullptr, 0));
    // The right name with a wrong signature is not found either.
    EXPECT_FALSE(host->runScriptFunction("void main(int)", nullptr, 0));
    EXPECT_TRUE(log.hasLine("WARNING - ASEngine: Specified script function could not be found")) << log.text();
    // Global 0 is runs, which stays 0 because main never ran.
    EXPECT_EQ(*static_cast<int*>(host->getBuilder().getModule()->GetAddressOfGlobalVar(0)), 0);
}

TEST_F(ASEngineTest, ArgumentErrorsReplaceTheTextAndNullArgumentsSetNothing)
{
    ASSERT_TRUE(load("int none() { return 1; }\nvoid two(int8 a, int8 b) {}\n"));
    asIScriptContext* context = host->getContext();
    asIScriptFunction* two = host->getBuilder().getModule()->GetFunctionByDecl("void two(int8, int8)");
    // A double where int8 is expected is refused, and the reported index is that of the bad
    // argument in either position.
    Argument secondBad[] = {Argument(static_cast<int8_t>(1)), Argument(1.0)};
    Argument firstBad[] = {Argument(1.0), Argument(static_cast<int8_t>(1))};
    ASSERT_GE(context->Prepare(two), 0);
    // setScriptArguments reports a bad argument by returning its error text.
    const String* first = ASEngine::setScriptArguments(context, secondBad, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->c_str(), "Argument 1 is Invalid");
    ASSERT_GE(context->Prepare(two), 0);
    const String* second = ASEngine::setScriptArguments(context, firstBad, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->c_str(), "Argument 0 is Invalid");
    // Unprepared, so the host's own calls below start from an unprepared context.
    context->Unprepare();

    Argument result(0);
    // A null array with a count of 5, or an array with a count of 0, sets no arguments, and none()
    // runs.
    EXPECT_TRUE(host->runScriptFunction("int none()", nullptr, 5, &result));
    EXPECT_TRUE(host->runScriptFunction("int none()", firstBad, 0, &result));
    EXPECT_EQ(result.intVal, 1);
}

TEST_F(ASEngineTest, CompilerMessagesReachTheLogAtTheirLevel)
{
    LogCapture log;
    std::string path = (dir / "main.as").string();
    // The code warns at row 2 for a negative value in a uint and fails at row 3 on an undefined
    // function; each message keeps its level and position.
    EXPECT_FALSE(load("void main() {\n  uint x = -1;\n  undefined();\n}\n"));
    EXPECT_TRUE(log.hasLine("ASEngine: Loading script file: " + path)) << log.text();
    EXPECT_TRUE(log.hasLine("In " + path + ": Compiling void main() at row: 1 col: 1")) << log.text();
    EXPECT_TRUE(log.hasLine("WARNING - In " + path + ": Implicit conversion changed sign of value at row: 2 col: 12"))
        << log.text();
    EXPECT_TRUE(log.hasLine("ERROR - In " + path + ": No matching symbol 'undefined' at row: 3 col: 3")) << log.text();
    EXPECT_TRUE(log.hasLine("ERROR - Error building script files. Check your Angelscript script code and try again."));
}

TEST_F(ASEngineTest, UpdateStepsTheGarbageCollector)
{
    ASSERT_TRUE(
        load("class Node { Node@ other; }\n"
             "void makeGarbage() { for (int i = 0; i < 10; i++) { Node a; Node b; @a.other = b; @b.other = a; } }\n"));
    // A full cycle first, so before counts only objects that are still alive.
    engine()->GarbageCollect(asGC_FULL_CYCLE);
    asUINT before = 0;
    engine()->GetGCStatistics(&before);
    ASSERT_TRUE(host->runScriptFunction("void makeGarbage()", nullptr, 0));
    asUINT now = 0;
    engine()->GetGCStatistics(&now);
    EXPECT_GT(now, before);
    // Up to 1000 updates, stopping once the collector is back to the earlier size; the loop ends
    // early only if update steps the collector.
    for (int frame = 0; frame < 1000 && now > before; ++frame) {
        host->update();
        engine()->GetGCStatistics(&now);
    }
    EXPECT_EQ(now, before);
}

TEST_F(ASEngineTest, TasksPostedToTheHostRunInUpdateInTheirOrder)
{
    std::vector<int> ran;
    ThreadDispatcher& dispatcher = host->getDispatcher();
    // Tasks wait in the queue until update runs them.
    dispatcher.post([&] { ran.push_back(1); });
    dispatcher.post([&] {
        ran.push_back(2);
        // Posted while the queue runs: runs in the same update.
        dispatcher.post([&] { ran.push_back(3); });
    });
    EXPECT_TRUE(ran.empty());
    host->update();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    // The second update finds the queue empty.
    host->update();
    EXPECT_EQ(ran.size(), 3u);
}

TEST(ASEngineConcurrency, TasksFromOtherThreadsReachScriptsOnTheHostsThread)
{
    LogCapture log;
    SharedPtr<ASEngine> host(new ASEngine(&registerScriptApi));
    asIScriptModule* module = host->getScriptEngine()->GetModule("tasks", asGM_ALWAYS_CREATE);
    module->AddScriptSection("tasks", "int total = 0; void add(int n) { total += n; }");
    ASSERT_GE(module->Build(), 0);
    asIScriptFunction* add = module->GetFunctionByDecl("void add(int)");
    std::thread::id hostThread = std::this_thread::get_id();

    // Four threads post 200 tasks each, every task adding t + 1, so the total must be 200 * (1 + 2
    // + 3 + 4) = 2000.
    constexpr int Threads = 4;
    constexpr int PerThread = 200;
    std::atomic<int> wrongThread{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                host->getDispatcher().post([&, t] {
                    // Counts any task that runs on a thread other than the host's.
                    if (std::this_thread::get_id() != hostThread)
                        ++wrongThread;
                    Argument value(t + 1);
                    host->executeScriptFunction(add, nullptr, &value, 1);
                });
            }
        });
    }
    // The host's thread runs 50 updates while the posters may still be posting, so tasks run both
    // during posting and after it.
    for (int frame = 0; frame < 50; ++frame)
        host->update();
    for (std::thread& poster : posters)
        poster.join();
    // After the joins, one more update runs the tasks still queued.
    host->update();

    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(*static_cast<int*>(module->GetAddressOfGlobalVar(0)), PerThread * (1 + 2 + 3 + 4));
}

TEST(ASEngineLifetime, TasksStillQueuedRunWhenTheHostGoes)
{
    LogCapture log;
    bool ran = false;
    SharedPtr<ASEngine> host(new ASEngine(&registerScriptApi));
    host->getDispatcher().post([&] { ran = true; });
    // Releasing the last reference destroys the host, which must run the queued task first.
    host = nullptr;
    EXPECT_TRUE(ran);
}

TEST(ASEngineLifetime, DestroyedHostLeavesNothingBehindOnItsEngine)
{
    asIScriptEngine* engine = nullptr;
    {
        LogCapture log;
        SharedPtr<ASEngine> host(new ASEngine(&registerScriptApi));
        engine = host->getScriptEngine();
        // While the host lives, its engine leads back to it.
        EXPECT_EQ(ASEngine::fromScriptEngine(engine), host.get());
        host = nullptr;
        EXPECT_TRUE(log.hasLine("... We should still check Angelscript's GC shutdown sometime later ;)"));
    }
    // The engine lives on; it must not lead to the destroyed host.
    EXPECT_EQ(engine->GetUserData(0), nullptr);
    EXPECT_EQ(ASEngine::fromScriptEngine(engine), nullptr);
    // A build on the engine left behind fails on the undefined symbol, with no host left to
    // receive its messages.
    asIScriptModule* module = engine->GetModule("late", asGM_ALWAYS_CREATE);
    module->AddScriptSection("late", "void f() { undefined(); }");
    EXPECT_LT(module->Build(), 0);
}

} // namespace

// Set by the script through its registered spinning() just before an endless loop, and read by the
// stopper thread.
std::atomic<bool> spinning{false};

/// A runaway script on this thread, stopped from another one once it spins.
class ASEngineStopConcurrency : public ASEngineTest
{
protected:
    // Registered for the script as spinning().
    static void markSpinning() { spinning = true; }
};

TEST_F(ASEngineStopConcurrency, AStopFromAnotherThreadEndsARunawayScriptAndRefusesLaterCalls)
{
    struct Case
    {
        const char* name;
        const char* declaration;
        int argument;
        /// Where the script was when stopped, as the log names it.
        const char* stoppedIn;
    };
    // Nested, the stop ends the innermost script first; repeated, as the Control repeats it,
    // it reaches the scripts around it. An element method run by a sort or a copy is stopped as
    // a stop, not turned into an exception of the script around it (a destructor too).
    const Case cases[] = {{"a loop", "void spin()", 0, "void spin()"},
                          {"a loop inside nested calls", "int down(int)", 5, "void spin()"},
                          {"an array's opCmp", "void sortArray()", 0, "int Spinner::opCmp(const Spinner&in) const"},
                          {"a Vector's opCmp", "void sortVector()", 0, "int Spinner::opCmp(const Spinner&in) const"},
                          {"a copy constructor that an array's assignment runs in a destructor",
                           "void copyInDestructor()", 0, "Copied::Copied(const Copied&in)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stop is for good: a fresh host per case.
        host = SharedPtr<ASEngine>(new ASEngine(&registerScriptApi));
        ASEngineTest::SetUp();
        ASSERT_GE(engine()->RegisterGlobalFunction("void spinning()", asFUNCTION(markSpinning), asCALL_CDECL), 0);
        spinning = false;
        // Each runaway path calls spinning() right before its endless loop; down(5) nests five
        // deeper calls before it reaches spin.
        ASSERT_TRUE(
            load("void other() { }\n"
                 "void spin() { spinning(); while (true) {} }\n"
                 "int down(int n) { if (n == 0) spin(); return deeper(n - 1); }\n"
                 "class Spinner { int opCmp(const Spinner &in) const { spinning(); while (true) {} return 0; } }\n"
                 "void sortArray() { Spinner[] items(2); items.sortAsc(); }\n"
                 "void sortVector() { Vector<Spinner> items; items.push_back(Spinner());\n"
                 "  items.push_back(Spinner()); items.sort(); }\n"
                 "class Copied { Copied() {} Copied(const Copied &in) { spinning(); while (true) {} } }\n"
                 "class Copier { ~Copier() { Copied[] a(1); Copied[] b = a; } }\n"
                 "void copyInDestructor() { Copier c; }\n"));
        LogCapture log;
        ASEngine* stopped = host.get();
        std::atomic<bool> returned{false};
        // Every 10 ms, once spinning is set, the stopper requests a stop again until the script
        // call has returned.
        std::thread stopper([stopped, &returned]() {
            while (!returned.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (spinning.load())
                    stopped->requestStop();
            }
        });
        Argument argument(static_cast<int32_t>(c.argument));
        // Only down takes an argument; the other entry points get a count of zero.
        bool finished = host->runScriptFunction(c.declaration, &argument, c.argument ? 1 : 0);
        returned = true;
        stopper.join();
        // The later call must be refused, because a stop stays in force.
        bool later = host->runScriptFunction("void other()", nullptr, 0);
        const std::string& text = log.text();
        EXPECT_FALSE(finished);
        EXPECT_FALSE(later);
        // The host must tell a cut-off script apart from a failed one.
        EXPECT_TRUE(host->wasScriptCutOff());
        EXPECT_FALSE(host->hasScriptFailed()) << "a stop is no script error";
        EXPECT_NE(text.find(std::string("ERROR - ASEngine: Stopped the script in function: ") + c.stoppedIn + " ("),
                  std::string::npos)
            << text;
        // The stop must not surface as a script exception at any level.
        EXPECT_EQ(text.find("Exception while running script"), std::string::npos) << text;
    }
}
