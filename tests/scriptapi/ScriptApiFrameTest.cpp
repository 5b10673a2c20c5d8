#include "script/ScriptApiFrame.h"

#include "core/SharedPtr.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::SnippetCase;

namespace {

// A small family of counted types, registered the way the API areas register theirs.
class Base : public qRefBase
{};
class Derived : public Base
{};
class Sibling : public Base
{};

/// What the engine side holds: one object stored through a plain handle parameter.
SharedPtr<Base> stored;

Base* makeBase()
{
    return ScriptApi::castUp<Base, Base>(new Base);
}
Derived* makeDerived()
{
    return ScriptApi::castUp<Derived, Derived>(new Derived);
}
void store(Base* object)
{
    // A plain handle parameter hands over one reference: keep it.
    stored = SharedPtr<Base>(object);
    if (object)
        ScriptApi::release(object);
}
Base* fetch()
{
    return ScriptApi::castUp<Base, Base>(stored.get());
}

uint32_t strongCount(const qRefBase* object)
{
    return ReferenceBlock::strongOf(ReferenceBlock::of(object)->count.load());
}

class ScriptApiFrameTest : public test::ScriptFixture
{
protected:
    void SetUp() override
    {
        asIScriptEngine* e = engine();
        ScriptApi::declareRefType(e, "Base");
        ScriptApi::declareRefType(e, "Derived");
        ScriptApi::declareRefType(e, "Sibling");
        for (const char* type : {"Base", "Derived", "Sibling"})
            ScriptApi::registerRefCounting(e, type);
        ScriptRegistrar::objectBehaviour(e, "Base", asBEHAVE_FACTORY, "Base@ f()", asFUNCTION(makeBase), asCALL_CDECL);
        ScriptRegistrar::objectBehaviour(e, "Derived", asBEHAVE_FACTORY, "Derived@ f()", asFUNCTION(makeDerived),
                                         asCALL_CDECL);
        ScriptApi::registerCastPair<Derived, Base>(e, "Derived", "Base");
        ScriptApi::registerAutoHandleCastPair<Sibling, Base>(e, "Sibling", "Base");
        ScriptRegistrar::globalFunction(e, "void store(Base@)", asFUNCTION(store), asCALL_CDECL);
        ScriptRegistrar::globalFunction(e, "Base@ fetch()", asFUNCTION(fetch), asCALL_CDECL);
        ASSERT_EQ(ScriptRegistrar::findRecord(e)->errors, 0);
    }
    void TearDown() override { stored = nullptr; }
};

TEST_F(ScriptApiFrameTest, CastsYieldTheObjectOnlyForItsOwnType)
{
    const SnippetCase cases[] = {
        {"explicit cast of null", "Base@ b = null; return String(cast<Derived>(b) is null);", "true"},
        {"explicit cast to a type the object is not", "Base@ b = Base(); return String(cast<Derived>(b) is null);",
         "true"},
        {"explicit cast to a sibling type", "Base@ b = Derived(); return String(cast<Sibling>(b) is null);", "true"},
        {"explicit cast to the object's type",
         "Base@ b = Derived(); Derived@ d = cast<Derived>(b); return String(d is b);", "true"},
        {"implicit conversion to the base", "Derived d; Base@ b = d; return String(b is d);", "true"},
    };
    expectResults(cases);
}

TEST_F(ScriptApiFrameTest, HandleCountsBalance)
{
    ASSERT_GE(build("void keep() { Derived d; Base@ b = d; store(b); }\n"
                    "void readBack() { for (int i = 0; i < 5; i++) { Base@ b = fetch(); Derived@ d = cast<Derived>(b);"
                    " Base@ again = d; } }\n"),
              0);
    ASSERT_EQ(call("void keep()"), "(null)");
    ASSERT_NE(stored.get(), nullptr);
    EXPECT_EQ(strongCount(stored.get()), 1u);
    ASSERT_EQ(call("void readBack()"), "(null)");
    EXPECT_EQ(strongCount(stored.get()), 1u);

    // The engine's reference is the last: dropping it destroys the object.
    WeakPtr<Base> watch(stored);
    stored = nullptr;
    EXPECT_TRUE(watch.expired());
}

TEST_F(ScriptApiFrameTest, ACountingFailureIsAScriptExceptionNotACrash)
{
    stored = SharedPtr<Base>(new Base);
    ASSERT_GE(build("void take() { Base@ b = fetch(); }\n"), 0);
    ReferenceBlock* block = ReferenceBlock::of(stored.get());
    uint64_t saved = block->count.load();
    // At the limit: the reference that fetch() adds for the script is refused. (Failures in
    // the counting the script library does by itself cannot stop the script: it only takes
    // exceptions from functions it calls.)
    block->count.store((uint64_t(ReferenceBlock::DangerousCount - 1) << 32) | (ReferenceBlock::DangerousCount - 1));
    LogCapture log;
    std::string outcome = call("void take()");
    const std::string logText = log.text();
    // The context still holds the handle that fetch() returned; let it go before the counts
    // are put back.
    host->getContext()->Unprepare();
    block->count.store(saved);
    EXPECT_EQ(outcome, "!Refcount dangerously high!");
    EXPECT_NE(logText.find("ERROR - Refcount dangerously high!\n"), std::string::npos) << logText;
}

} // namespace
