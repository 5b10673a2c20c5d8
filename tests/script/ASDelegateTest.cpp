/*
 * Tests ASDelegate, which lets a script function or method subscribe to an engine event, here a
 * Timer's elapsed event. The fixture builds a prelude with a global counter and tick, runs the
 * script's setup with the timer, then fires the timer and reads the counter and the number of
 * subscriptions left. Cases cover adding and removing, a throwing subscriber, methods of live,
 * dead and collected objects, a discarded module, a destroyed host, equality, and the per-function
 * delegate list kept in the function's user data slot 0.
 */
#include "script/ASDelegate.h"

#include "core/Timer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace qalder;

using qalder::test::LogCapture;

namespace {

/// A running 10 ms timer handed to the script's "void setup(Timer@)"; each firing is one update.
class ASDelegateTest : public test::ScriptFixture
{
protected:
    /// Builds the prelude and the code, runs setup; false when setup failed.
    bool setUp(const std::string& code)
    {
        // The prelude defines calls and tick, so each case's code can subscribe tick and its
        // expected count starts from zero.
        std::string source = "int calls = 0;\nvoid tick() { calls++; }\n" + code;
        if (build(source.c_str()) < 0)
            return false;
        // The timer reaches the script as an engine reference; setup's own result becomes the
        // fixture's success flag.
        Argument argument(static_cast<qRefBase*>(timer.get()));
        return host->executeScriptFunction(module_->GetFunctionByDecl("void setup(Timer@)"), nullptr, &argument, 1);
    }
    void fire(int times)
    {
        // Each 10 ms update matches the 10 ms period the timer is built with, so each iteration
        // fires elapsed once.
        for (int i = 0; i < times; ++i)
            timer->update(10.0f);
    }
    int calls() const
    {
        // Reads the script global calls straight from the module's memory.
        return *static_cast<int*>(module_->GetAddressOfGlobalVar(module_->GetGlobalVarIndexByName("calls")));
    }
    uint32_t subscriptions() { return timer->get_elapsed().delegateCount(); }

    SharedPtr<Timer> timer{new Timer(10.0f, true)};
};

TEST_F(ASDelegateTest, SubscriptionsCallUntilTheyAreRemovedOrFail)
{
    struct Case
    {
        const char* name;
        const char* code;
        bool setupSucceeds;
        int expectedCalls;
        uint32_t remaining;
    };
    // remaining is how many delegates stay on elapsed after two firings; in the throwing case bad
    // runs once for 100, tick twice for 2, and only tick is left.
    const Case cases[] = {
        {"added twice, removed once",
         "void setup(Timer@ t) { t.elapsed += tick; t.elapsed += tick; t.elapsed -= tick; }", true, 2, 1},
        {"removing what was never added", "void setup(Timer@ t) { t.elapsed -= tick; }", true, 0, 0},
        {"a throwing subscriber is called once, the others go on",
         "void bad() { calls += 100; int[] a; a[3] = 1; }\n"
         "void setup(Timer@ t) { t.elapsed += tick; t.elapsed += bad; }",
         true, 100 + 2, 1},
        {"a method of a live object",
         "class C { void tick() { calls++; } }\nC@ keep;\n"
         "void setup(Timer@ t) { @keep = C(); t.elapsed += Action(keep.tick); }",
         true, 2, 1},
        {"a method removed through another delegate of it",
         "class C { void tick() { calls++; } }\nC@ keep;\n"
         "void setup(Timer@ t) { @keep = C(); t.elapsed += Action(keep.tick); t.elapsed -= Action(keep.tick); }",
         true, 0, 0},
        {"a method of an object that died",
         "class C { void tick() { calls++; } }\nvoid setup(Timer@ t) { C c; t.elapsed += Action(c.tick); }", true, 0,
         0},
        {"a null handle", "void setup(Timer@ t) { Action@ f; t.elapsed -= f; t.elapsed += f; }", false, 0, 0},
        {"a method of an engine object", "void setup(Timer@ t) { t.elapsed += Action(t.stop); }", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh running timer per case, so no subscription carries over from an earlier case.
        timer = SharedPtr<Timer>(new Timer(10.0f, true));
        timer->start();
        LogCapture log;
        ASSERT_EQ(setUp(c.code), c.setupSucceeds);
        fire(2);
        EXPECT_EQ(calls(), c.expectedCalls);
        EXPECT_EQ(subscriptions(), c.remaining);
        // Only the throwing case must log the script exception.
        if (std::string(c.name).find("throwing") != std::string::npos) {
            EXPECT_TRUE(log.hasLine("WARNING - Exception while running script: Index out of bounds")) << log.text();
        }
    }
}

TEST_F(ASDelegateTest, AnObjectCollectedWhileSubscribedIsDroppedUncalled)
{
    timer->start();
    // The self-reference makes the object garbage that only the collector can free.
    ASSERT_TRUE(setUp("class Node { Node@ self; void tick() { calls++; } }\n"
                      "void setup(Timer@ t) { Node n; @n.self = n; t.elapsed += Action(n.tick); }"));
    EXPECT_EQ(subscriptions(), 1u);
    // A full collection frees the self-referencing Node while its delegate is still subscribed;
    // the next firing must drop the delegate without calling it.
    engine()->GarbageCollect(asGC_FULL_CYCLE);
    fire(1);
    EXPECT_EQ(calls(), 0);
    EXPECT_EQ(subscriptions(), 0u);
}

TEST_F(ASDelegateTest, TheDelegateListLivesExactlyAsLongAsItsDelegates)
{
    timer->start();
    ASSERT_TRUE(setUp("void other() {}\n"
                      "void setup(Timer@ t) { t.elapsed += tick; t.elapsed -= other; }"));
    asIScriptFunction* tick = module_->GetFunctionByDecl("void tick()");
    asIScriptFunction* other = module_->GetFunctionByDecl("void other()");
    // Slot 0 of a function's user data holds its delegate list; tick has one because it is
    // subscribed.
    EXPECT_NE(tick->GetUserData(0), nullptr);
    EXPECT_EQ(other->GetUserData(0), nullptr) << "an unsubscription of nothing leaves no list behind";
    // Destroying the timer destroys its delegates, the last of tick's among them.
    timer.reset();
    EXPECT_EQ(tick->GetUserData(0), nullptr) << "the last delegate's end frees the list";
}

TEST_F(ASDelegateTest, ADiscardedFunctionIsNeverCalledAgain)
{
    timer->start();
    ASSERT_TRUE(setUp("void setup(Timer@ t) { t.elapsed += tick; }"));
    // The module is discarded, the context unprepared and the garbage collected before the timer
    // fires; the delegate must then be gone from elapsed.
    module_->Discard();
    host->getContext()->Unprepare();
    engine()->GarbageCollect(asGC_FULL_CYCLE);
    fire(1);
    EXPECT_EQ(subscriptions(), 0u);
}

TEST_F(ASDelegateTest, ManyDelegatesOfOneFunctionLeaveItsListInAnyOrder)
{
    // As thousands of timers subscribe one handler and die in no particular order.
    ASSERT_TRUE(setUp("void setup(Timer@ t) {}"));
    asIScriptFunction* tick = module_->GetFunctionByDecl("void tick()");
    std::vector<SharedPtr<Timer>> timers;
    for (int i = 0; i < 1000; ++i) {
        timers.emplace_back(new Timer(10.0f, true));
        timers.back()->start();
        // Each ASDelegate::create is handed a reference of its own, so tick gets one AddRef per
        // delegate.
        tick->AddRef();
        timers.back()->get_elapsed() += ASDelegate::create(tick);
    }
    // A fixed seed keeps the shuffled order the same on every run; resize then destroys 700
    // timers, and with them their delegates, in that order.
    std::mt19937 random(3);
    std::shuffle(timers.begin(), timers.end(), random);
    timers.resize(300);
    for (const SharedPtr<Timer>& kept : timers)
        kept->update(10.0f);
    // Each of the 300 kept timers fires once, one call each.
    EXPECT_EQ(calls(), 300);
    timers.clear();
    EXPECT_EQ(tick->GetUserData(0), nullptr) << "the last delegate's end frees the list";
}

TEST_F(ASDelegateTest, ADelegateWhoseHostIsGoneIsDroppedUncalled)
{
    // A second host whose function subscribes to the fixture's timer.
    SharedPtr<ASEngine> other(new ASEngine(&registerScriptApi));
    asIScriptModule* module = other->getScriptEngine()->GetModule("other", asGM_ALWAYS_CREATE);
    module->AddScriptSection("other", "int calls = 0;\nvoid tick() { calls++; }\n");
    ASSERT_GE(module->Build(), 0);
    asIScriptFunction* tick = module->GetFunctionByDecl("void tick()");
    auto* calls = static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("calls")));
    tick->AddRef();
    timer->get_elapsed() += ASDelegate::create(tick);
    timer->start();
    fire(1);
    EXPECT_EQ(*calls, 1);
    // The delegate shares the host's lifetime record instead of counting the host.
    EXPECT_EQ(ReferenceBlock::weakOf(other.block()->count.load()), 1u);

    // Once the host is gone its delegate must not be called; the next firing drops it.
    other.reset();
    fire(1);
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(subscriptions(), 0u);
}

TEST_F(ASDelegateTest, DelegatesCompareByObjectAndFunction)
{
    ASSERT_GE(build("class C { void a() {} void b() {} }\nC x; C y;\nvoid f() {}\n"
                    "Action@ xa() { return Action(x.a); }\nAction@ xb() { return Action(x.b); }\n"
                    "Action@ ya() { return Action(y.a); }\nAction@ ff() { return f; }"),
              0);
    // Runs a script function returning an Action handle and wraps it; the AddRef gives create its
    // own reference to the handle.
    auto make = [this](const char* declaration) {
        Argument result(static_cast<void*>(nullptr));
        EXPECT_TRUE(host->executeScriptFunction(module_->GetFunctionByDecl(declaration), nullptr, nullptr, 0, &result));
        auto* handle = static_cast<asIScriptFunction*>(result.object);
        handle->AddRef();
        return ASDelegate::create(handle);
    };
    SharedPtr<ASDelegate> xa = make("Action@ xa()");
    // The same object and method compare equal, another method or another object does not, and a
    // plain function equals itself.
    EXPECT_TRUE(xa->equals(*make("Action@ xa()")));
    EXPECT_FALSE(xa->equals(*make("Action@ xb()")));
    EXPECT_FALSE(xa->equals(*make("Action@ ya()")));
    EXPECT_TRUE(make("Action@ ff()")->equals(*make("Action@ ff()")));
}

} // namespace
