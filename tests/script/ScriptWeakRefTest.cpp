/*
 * Tests the weakref and const_weakref script types under both registrations, native and generic.
 * Each parameterised test registers one set, then the Probe and Plain types, builds a script and
 * runs main, whose expect calls check the weak references. ScriptWeakRefEngineTest drives
 * ScriptWeakRef from C++ on script objects of a built module. ScriptWeakRefHostTest checks the
 * same types through the full host and its log.
 */
#include "script/addons/ScriptWeakRef.h"

#include "ScriptTestEngine.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <new>

using namespace qalder;

using qalder::test::LogCapture;

namespace {

// "Probe": an application type with weak references whose every instance lives in the same
// memory, so a new probe always reuses the address of the one that died before it.
struct Probe
{
    // Starts at 1 for the handle the factory returns; the probe is destroyed when the count
    // reaches 0.
    int references = 1;
    // Made on the first weak-reference request; null while no weak reference was ever taken.
    asILockableSharedBool* flag = nullptr;
};

// Aligned for Probe and sized for exactly one; probeAlive says whether it holds a live probe.
alignas(Probe) unsigned char probeSlot[sizeof(Probe)];
bool probeAlive = false;

Probe* probeFactory()
{
    // A second live probe would overwrite the first in probeSlot, so it is refused with a script
    // exception and a null handle.
    if (probeAlive) {
        asGetActiveContext()->SetException("one probe at a time");
        return nullptr;
    }
    probeAlive = true;
    return new (probeSlot) Probe;
}

void probeAddRef(Probe* probe)
{
    ++probe->references;
}

void probeRelease(Probe* probe)
{
    // Example: a probe with its factory handle plus one probeAddRef reaches 0 only on the second
    // release.
    if (--probe->references != 0)
        return;
    // Setting the flag marks every weak reference to this probe as dead before the probe drops its
    // own reference to the flag.
    if (probe->flag) {
        probe->flag->Set(true);
        probe->flag->Release();
    }
    // Destroyed in place rather than deleted, since the memory is the static slot; clearing
    // probeAlive lets the factory build the next probe there.
    probe->~Probe();
    probeAlive = false;
}

asILockableSharedBool* probeWeakFlag(Probe* probe)
{
    // Created lazily, so a probe that was never asked for weak references never holds a flag.
    if (probe->flag == nullptr)
        probe->flag = asCreateLockableSharedBool();
    return probe->flag;
}

void registerProbe(asIScriptEngine* engine)
{
    // A type without weak references, for the template's refusal.
    ASSERT_GE(engine->RegisterObjectType("Plain", 0, asOBJ_REF | asOBJ_NOCOUNT), 0);
    // Probe gets a factory, reference counting and the weak-reference flag behaviour; that flag
    // behaviour is what sets it apart from Plain for the weakref template.
    ASSERT_GE(engine->RegisterObjectType("Probe", 0, asOBJ_REF), 0);
    ASSERT_GE(engine->RegisterObjectBehaviour("Probe", asBEHAVE_FACTORY, "Probe@ f()", asFUNCTION(probeFactory),
                                              asCALL_CDECL),
              0);
    ASSERT_GE(engine->RegisterObjectBehaviour("Probe", asBEHAVE_ADDREF, "void f()", asFUNCTION(probeAddRef),
                                              asCALL_CDECL_OBJLAST),
              0);
    ASSERT_GE(engine->RegisterObjectBehaviour("Probe", asBEHAVE_RELEASE, "void f()", asFUNCTION(probeRelease),
                                              asCALL_CDECL_OBJLAST),
              0);
    ASSERT_GE(engine->RegisterObjectBehaviour("Probe", asBEHAVE_GET_WEAKREF_FLAG, "int &f()", asFUNCTION(probeWeakFlag),
                                              asCALL_CDECL_OBJLAST),
              0);
}

// One test parameter: the name used in test names and the function that registers the
// weak-reference types.
struct RegistrationSet
{
    const char* name;
    void (*registerWeakRef)(asIScriptEngine*);
};

// Lets googletest print the parameter by its name in test output.
void PrintTo(const RegistrationSet& set, std::ostream* out)
{
    *out << set.name;
}

// Both calling conventions register the same declarations and must behave alike.
class ScriptWeakRefTest : public testing::TestWithParam<RegistrationSet>
{
protected:
    void SetUp() override
    {
        // The weak-reference types are registered and checked for rejected registrations before
        // Probe, with every compiler message in the failure text.
        GetParam().registerWeakRef(script.engine());
        ASSERT_EQ(script.registrationErrors(), 0) << script.messageText();
        registerProbe(script.engine());
    }

    void runMain(const std::string& source)
    {
        ASSERT_TRUE(script.build(source)) << script.messageText();
        // A script exception makes main end in a state other than finished; its text is shown.
        EXPECT_EQ(script.run("void main()"), asEXECUTION_FINISHED) << script.exception();
    }

    ScriptTestEngine script;
};

TEST_P(ScriptWeakRefTest, YieldsTheObjectUntilItsLastHandleIsReleased)
{
    // Both weakref and const_weakref go null together once b, the last strong handle, is released,
    // and converting a dead weakref to a handle yields null.
    runMain(R"(
        class Foo {}
        void main()
        {
            Foo@ a = Foo();
            weakref<Foo> w(a);
            const_weakref<Foo> c(a);
            expect(w.get() is a);
            expect(c.get() is a);
            Foo@ b = w;
            expect(b is a);
            @a = null;
            expect(w.get() is b);
            @b = null;
            expect(w.get() is null);
            expect(c.get() is null);
            expect(w is null);
            Foo@ d = w;
            expect(d is null);
        })");
}

TEST_P(ScriptWeakRefTest, EmptyWeakRefIsNull)
{
    // A default-constructed weakref yields null; assigning null to it later leaves the object
    // itself alive.
    runMain(R"(
        class Foo {}
        void main()
        {
            weakref<Foo> w;
            Foo@ h = w;
            expect(h is null);
            expect(w.get() is null);
            expect(w is null);
            Foo@ a = Foo();
            @w = a;
            expect(w.get() is a);
            @w = null;
            expect(w.get() is null);
            expect(a !is null);
        })");
}

TEST_P(ScriptWeakRefTest, AssignsAndComparesWeakRefs)
{
    // Equality compares the referenced objects: wa and wb differ until wb is assigned from wa, and
    // a const_weakref compares equal to the weakref it was assigned from.
    runMain(R"(
        class Foo {}
        void main()
        {
            Foo@ a = Foo();
            Foo@ b = Foo();
            weakref<Foo> wa(a);
            weakref<Foo> wb(b);
            expect(!(wa == wb));
            expect(wa is a);
            expect(!(wa is b));
            @wb = wa;
            expect(wb == wa);
            expect(wb.get() is a);
            const_weakref<Foo> c;
            @c = wa;
            expect(c.get() is a);
            expect(c == wa);
            expect(c is a);
        })");
}

// The probe made for old's constructor has only that temporary handle, so it dies at once; fresh
// then reuses its address, and old must neither yield it nor equal current until assigned from
// current.
TEST_P(ScriptWeakRefTest, ReusedAddressIsNeitherAliveNorEqual)
{
    // Each probe dies before the next is made, in the same memory.
    runMain(R"(
        void main()
        {
            weakref<Probe> old(Probe());
            expect(old.get() is null);
            Probe@ fresh = Probe();
            weakref<Probe> current(fresh);
            expect(old.get() is null);
            expect(!(old is fresh));
            expect(old is null);
            expect(!(old == current));
            @old = current;
            expect(old.get() is fresh);
            expect(old == current);
        })");
}

TEST_P(ScriptWeakRefTest, RejectsSubtypesWithoutWeakReferences)
{
    struct Case
    {
        const char* name;
        const char* declaration;
        bool weakRefMessage;
    };
    const Case cases[] = {
        {"engine type without a weak-reference flag", "weakref<Plain> w;", true},
        {"const form of the same", "const_weakref<Plain> w;", true},
        {"primitive", "weakref<int> w;", false},
        {"handle subtype", "weakref<Foo@> w;", false},
    };
    // Each case gets a fresh engine so its message list is its own; only the two Plain cases must
    // report the weakref message, while int and Foo@ fail the build with other messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptTestEngine fresh;
        GetParam().registerWeakRef(fresh.engine());
        registerProbe(fresh.engine());
        // Example: the first case builds "class Foo {} void main() { weakref<Plain> w; }".
        std::string source = std::string("class Foo {} void main() { ") + c.declaration + " }";
        EXPECT_FALSE(fresh.build(source));
        bool found = false;
        // The message must come from section weakref at row 0, column 0, as an error.
        for (const ScriptTestEngine::Message& m : fresh.messages())
            if (m.text == "The subtype doesn't support weak references") {
                found = true;
                EXPECT_EQ(m.section, "weakref");
                EXPECT_EQ(m.row, 0);
                EXPECT_EQ(m.column, 0);
                EXPECT_EQ(m.type, asMSGTYPE_ERROR);
            }
        EXPECT_EQ(found, c.weakRefMessage) << fresh.messageText();
    }
}

// The third argument names each instance by its parameter, so every test runs once as native and
// once as generic.
INSTANTIATE_TEST_SUITE_P(CallingConventions, ScriptWeakRefTest,
                         testing::Values(RegistrationSet{"native", registerScriptWeakRef},
                                         RegistrationSet{"generic", registerScriptWeakRefGeneric}),
                         [](const testing::TestParamInfo<RegistrationSet>& set) { return set.param.name; });

// Engine-side use, as script delegates hold their objects.
class ScriptWeakRefEngineTest : public testing::Test
{
protected:
    // Only the native registration is used here; the module holds two script classes, Foo and Bar,
    // so mismatched subtypes can be tried.
    void SetUp() override
    {
        registerScriptWeakRef(script.engine());
        ASSERT_EQ(script.registrationErrors(), 0) << script.messageText();
        ASSERT_TRUE(script.build("class Foo {} class Bar {}")) << script.messageText();
        module = script.engine()->GetModule("test");
    }

    asITypeInfo* type(const char* declaration) { return module->GetTypeInfoByDecl(declaration); }
    void* newObject(const char* className)
    {
        // The new object comes with one reference, which release() gives back.
        return script.engine()->CreateScriptObject(module->GetTypeInfoByName(className));
    }
    void release(void* object, const char* className)
    {
        script.engine()->ReleaseScriptObject(object, module->GetTypeInfoByName(className));
    }

    ScriptTestEngine script;
    asIScriptModule* module = nullptr;
};

TEST_F(ScriptWeakRefEngineTest, GetAddsAReferenceOnlyWhileAlive)
{
    void* foo = newObject("Foo");
    ScriptWeakRef ref(foo, type("weakref<Foo>"));
    void* got = ref.get();
    ASSERT_EQ(got, foo);
    // get() returned the object with a reference added, so it is released again with the weakref's
    // reference type.
    script.engine()->ReleaseScriptObject(got, ref.getRefType());
    ScriptWeakRef copy(ref);
    // This drops the object's last reference, so both the original and the copy made before it now
    // see it gone.
    release(foo, "Foo");
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_EQ(copy.get(), nullptr);
}

TEST_F(ScriptWeakRefEngineTest, AssignsOnlyBetweenCompatibleTypes)
{
    struct Case
    {
        const char* name;
        const char* target;
        const char* source;
        const char* sourceClass;
        bool copies;
    };
    const Case cases[] = {
        {"same type", "weakref<Foo>", "weakref<Foo>", "Foo", true},
        {"writable into read-only", "const_weakref<Foo>", "weakref<Foo>", "Foo", true},
        {"read-only into writable", "weakref<Foo>", "const_weakref<Foo>", "Foo", false},
        {"different subtype", "weakref<Foo>", "weakref<Bar>", "Bar", false},
        {"read-only of a different subtype", "const_weakref<Foo>", "weakref<Bar>", "Bar", false},
    };
    // kept holds one reference for all cases; each case's target starts by weakly referring to it.
    void* kept = newObject("Foo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* object = newObject(c.sourceClass);
        ScriptWeakRef target(kept, type(c.target));
        ScriptWeakRef source(object, type(c.source));
        // For incompatible types the assignment leaves the target as it was, so get() still
        // returns kept and equals is false.
        target = source;
        void* got = target.get();
        EXPECT_EQ(got, c.copies ? object : kept);
        EXPECT_EQ(target.equals(source), c.copies);
        // get() added a reference to whichever object it returned, given back here before the
        // source object is released.
        script.engine()->ReleaseScriptObject(got, target.getRefType());
        release(object, c.sourceClass);
    }
    release(kept, "Foo");
}

// The script API registers the weak references for every script.
using ScriptWeakRefHostTest = HostScriptTest;

TEST_F(ScriptWeakRefHostTest, GoesNullWhenTheLastHandleIsReleased)
{
    ASSERT_TRUE(run(R"(
        class Foo {}
        void main()
        {
            Foo@ a = Foo();
            weakref<Foo> w(a);
            expect(w.get() is a);
            @a = null;
            expect(w.get() is null);
        })"));
}

TEST_F(ScriptWeakRefHostTest, LogsASubtypeWithoutWeakReferences)
{
    LogCapture log;
    // The host logs the compiler error as an ERROR line with its section, row and column;
    // weakref<String> is refused because String has no weak-reference support.
    EXPECT_LT(build("void main() { weakref<String> w; }"), 0);
    EXPECT_TRUE(log.hasLine("ERROR - In weakref: The subtype doesn't support weak references at row: 0 col: 0"))
        << log.text();
}

} // namespace
