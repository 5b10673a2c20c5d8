/*
 * Checks how ScriptApi::TypeBinder and registerFunction bind native functions to AngelScript. The
 * natives come in several forms: overloaded members, free functions that take the object last,
 * generic-convention functions and the byValue adapter. The tests also cover refusing declarations
 * whose result kind differs from what the native returns, and reaching fields of a base that does
 * not start the object. SetUp declares Counter as a counted reference type with a factory. Each
 * test then binds its own members, checks that errors() stayed at zero and runs script snippets
 * through expectResults.
 */
#include "script/ScriptBinder.h"

#include "math/Vector3.h"
#include "script/ScriptApiFrame.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::LogCapture;
using qalder::test::SnippetCase;

namespace {

// A counted type with one native of every form the binder tells apart.
class Counter : public qRefBase
{
public:
    // The two add overloads have to be picked by an explicit function type when bound.
    void add(int n) { total += n; }
    void add(int a, int b) { total += a * b; }
    int get_total() const { return total; }
    // Returns a reference, so binding it under a value declaration is refused unless byValue wraps
    // it.
    const Vector3& position() const { return position_; }
    void clear() { total = 0; }

    int total = 0;

private:
    Vector3 position_{1.0f, 2.0f, 3.0f};
};

Counter* makeCounter()
{
    return ScriptApi::handOut(new Counter);
}

// Takes the object as its last parameter. With total 5, scaled(3) gives 15.
int CounterScaled(int factor, const Counter* counter)
{
    return factor * counter->total;
}

Vector3 CounterPositionCopy(const Counter* counter)
{
    return counter->position();
}

void CounterGenericReset(asIScriptGeneric* generic)
{
    // -1 cannot come from add, so it shows that this generic function ran.
    static_cast<Counter*>(generic->GetObject())->total = -1;
}

int square(int x)
{
    return x * x;
}

// A counter that starts with Counter and carries a second base behind it.
struct Extra
{
    // A snippet adds 1 to the 7 here and expects 8.
    int bonus = 7;
};

// Extra is the second base, so it does not start a Tally; the shared-members test depends on this.
class Tally : public Counter, public Extra
{};

Tally* makeTally()
{
    return ScriptApi::handOut(new Tally);
}

void genericNext(asIScriptGeneric* generic)
{
    // Reads the first argument as a DWord and returns it plus one, so next(41) gives 42.
    generic->SetReturnDWord(generic->GetArgDWord(0) + 1);
}

class ScriptBinderTest : public test::ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptApi::declareRefType(engine(), "Counter");
        ScriptApi::registerRefCounting(engine(), "Counter");
        binder.behaviour(asBEHAVE_FACTORY, "Counter@ f()", makeCounter);
    }

    // Tests compare this count before and after a binding to see whether it was refused.
    int errors() const { return ScriptRegistrar::findRecord(engine())->errors; }

    ScriptApi::TypeBinder binder{engine(), "Counter"};
};

TEST_F(ScriptBinderTest, EachFormOfNativeIsCalledWithItsConvention)
{
    // The explicit signature chooses which add overload is bound.
    binder.method<void(int)>("void add(int)", &Counter::add);
    binder.method<void(int, int)>("void add(int, int)", &Counter::add);
    binder.method("int get_total() const", &Counter::get_total);
    binder.method("int scaled(int) const", CounterScaled);
    binder.method("void reset()", CounterGenericReset);
    // byValue turns the reference result into a copy, which fits the value declaration.
    binder.method("Vector3 get_position() const", ScriptApi::byValue<&Counter::position>);
    ScriptApi::registerFunction(engine(), "int square(int)", square);
    ScriptApi::registerFunction(engine(), "int next(int)", genericNext);
    ASSERT_EQ(errors(), 0);

    // add(2) and then add(3, 4) give 2 + 3 * 4 = 14. The position (1, 2, 3) gives 1 + 2 * 3 = 7.
    const SnippetCase cases[] = {
        {"overloaded members", "Counter c; c.add(2); c.add(3, 4); return String(c.total);", "14"},
        {"free function taking the object last", "Counter c; c.add(5); return String(c.scaled(3));", "15"},
        {"generic method", "Counter c; c.add(5); c.reset(); return String(c.total);", "-1"},
        {"by-value adapter", "Counter c; Vector3 p = c.position; return String(p.x + p.y * p.z);", "7"},
        {"global function", "return String(square(-7));", "49"},
        {"generic global function", "return String(next(41));", "42"},
    };
    expectResults(cases);
}

// A declaration whose result the native function cannot serve would read an address as a
// value (or a value as an address): it is refused before the script engine sees it.
TEST_F(ScriptBinderTest, ResultsThatDoNotFitTheDeclarationAreRefused)
{
    using Bind = void (*)(const ScriptApi::TypeBinder&, const char*);
    struct Case
    {
        const char* name;
        const char* declaration;
        Bind bind;
        bool refused;
    };
    const Case cases[] = {
        {"value declared, reference returned", "Vector3 get_position() const",
         [](const ScriptApi::TypeBinder& r, const char* d) { r.method(d, &Counter::position); }, true},
        {"reference declared, value returned", "const Vector3& copy() const",
         [](const ScriptApi::TypeBinder& r, const char* d) { r.method(d, CounterPositionCopy); }, true},
        {"result declared, nothing returned", "int clear()",
         [](const ScriptApi::TypeBinder& r, const char* d) { r.method(d, &Counter::clear); }, true},
        {"reference declared and returned", "const Vector3& pos() const",
         [](const ScriptApi::TypeBinder& r, const char* d) { r.method(d, &Counter::position); }, false},
        {"result dropped", "void touch() const",
         [](const ScriptApi::TypeBinder& r, const char* d) { r.method(d, &Counter::position); }, false},
        {"handle declared", "Counter@+ self()",
         [](const ScriptApi::TypeBinder& r, const char* d) {
             // The unary plus turns the captureless lambda into a plain function pointer.
             r.method(
                 d, +[](Counter* counter) { return counter; });
         },
         false},
    };
    asITypeInfo* type = engine()->GetTypeInfoByName("Counter");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Errors are counted as a difference, so earlier cases do not affect this one.
        int before = errors();
        LogCapture log;
        c.bind(binder, c.declaration);
        std::string line = std::string("method Counter: ") + c.declaration;
        EXPECT_EQ(errors() - before, c.refused ? 1 : 0);
        const Array<String>& recorded = ScriptRegistrar::findRecord(engine())->declarations;
        // Every attempt is recorded as a declaration, whether it is refused or not.
        EXPECT_EQ(recorded[recorded.count() - 1].c_str(), line);
        // A refused declaration never reaches the script engine, so the type has no such method.
        EXPECT_EQ(type->GetMethodByDecl(c.declaration) == nullptr, c.refused);
        EXPECT_EQ(log.text().find("ERROR - Script API: registration rejected") != std::string::npos, c.refused)
            << log.text();
    }
}

// A field of a base that lies behind another is read at its place in the whole object.
TEST_F(ScriptBinderTest, FieldsAreReachedWhereTheyLieInTheScriptTypesClass)
{
    ScriptApi::declareRefType(engine(), "Tally");
    ScriptApi::registerRefCounting(engine(), "Tally");
    ScriptApi::TypeBinder tally(engine(), "Tally");
    tally.behaviour(asBEHAVE_FACTORY, "Tally@ f()", makeTally);
    // Naming Tally makes the field's offset count from the start of a Tally, where Extra's bonus
    // does not lie at offset zero.
    tally.property<&Extra::bonus, Tally>("int bonus");
    tally.property<&Counter::total, Tally>("int total");
    binder.property<&Counter::total>("int total");
    binder.method<void(int)>("void add(int)", &Counter::add);
    ASSERT_EQ(errors(), 0);

    const SnippetCase cases[] = {
        {"field of the second base", "Tally t; t.bonus += 1; return String(t.bonus);", "8"},
        {"field of the first base", "Tally t; t.total = 3; return String(t.total);", "3"},
        {"field of the class itself", "Counter c; c.add(4); return String(c.total);", "4"},
    };
    expectResults(cases);
}

// Members written for a base get the address of the script type's class: a set whose class
// does not start that class is refused whole, as one error.
TEST_F(ScriptBinderTest, SharedMembersOfABaseThatDoesNotComeFirstAreRefused)
{
    // qRefBase also starts a Tally, because Counter derives from it and comes first.
    EXPECT_TRUE((ScriptApi::baseComesFirst<Counter, Tally>()));
    EXPECT_TRUE((ScriptApi::baseComesFirst<qRefBase, Tally>()));
    EXPECT_FALSE((ScriptApi::baseComesFirst<Extra, Tally>()));

    LogCapture log;
    int before = errors();
    EXPECT_TRUE((ScriptApi::sharesMembersOf<Counter, Tally>(engine(), "Tally")));
    EXPECT_EQ(errors(), before);
    // Refusing the whole set counts as one error, not one error per member.
    EXPECT_FALSE((ScriptApi::sharesMembersOf<Extra, Tally>(engine(), "Tally")));
    EXPECT_EQ(errors(), before + 1);
    EXPECT_NE(log.text().find("shared members of Tally"), std::string::npos) << log.text();
}

} // namespace
