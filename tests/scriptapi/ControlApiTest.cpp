/*
 * Exercises the Control's script interface through ControlScriptFixture: runMain builds a script
 * and calls its main with the fixture's control, frame(ms) runs one frame of that many
 * milliseconds and returns false once the game has quit, and global<T> reads script globals. The
 * tests cover the stepped event and timers, a timer released inside its own callback, native
 * failures turned into script exceptions, subscribers freed only by the garbage collector, and
 * Argument values as the script reads them.
 */
#include "app/Control.h"
#include "core/Timer.h"
#include "platform/os/Clock.h"
#include "tests/support/ControlScriptFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptFixture.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::fakeClock;
using qalder::test::fakeNow;
using qalder::test::LogCapture;
using qalder::test::SnippetCase;

namespace {

/// A Control on a clock the test moves, handed to the script's "void main(Control@)".
class ControlApiTest : public test::ControlScriptFixture
{};

TEST_F(ControlApiTest, SteppedAndTimersDriveTheGameUntilItQuits)
{
    ASSERT_TRUE(runMain("Control@ game; Timer@ loop; Timer@ once;\n"
                        "float total = 0; int loops = 0; int onces = 0;\n"
                        "void step(float dt) { total += dt; if (total >= 100) game.quit(); }\n"
                        "void onLoop() { loops++; }\n"
                        "void onOnce() { onces++; }\n"
                        "void main(Control@ c) {\n"
                        "  @game = c; c.stepped += step;\n"
                        "  @loop = c.createTimer(20, true); loop.elapsed += onLoop; loop.start();\n"
                        "  @once = c.createTimer(30, false); once.elapsed += onOnce; once.start();\n"
                        "}"));
    // After 40 ms the looping timer of period 20 has fired twice and the one-shot timer of 30
    // once.
    EXPECT_TRUE(frame(40));
    EXPECT_EQ(global<float>("total"), 40.0f);
    EXPECT_EQ(global<int>("loops"), 2);
    EXPECT_EQ(global<int>("onces"), 1);
    // Total reaches 80, still under the quit threshold of 100.
    EXPECT_TRUE(frame(40));
    EXPECT_EQ(global<int>("onces"), 1) << "a one-shot timer holds after firing";
    // The third frame brings total to 120, so step calls quit; the loop timer still fires in this
    // frame, reaching 6.
    EXPECT_FALSE(frame(40)) << "quit ends the game after the frame";
    EXPECT_EQ(global<int>("loops"), 6);
}

TEST_F(ControlApiTest, ATimerLetGoOfInItsOwnCallbackFiresNoMore)
{
    // Each frame holds three and a half periods, so that the timers catch up in every pass. The
    // dropping timer is made between others, so that some follow it in the list.
    struct Case
    {
        const char* name;
        /// Declares "void onDrop()", which lets go of the last handle to dropper.
        const char* dropping;
    };
    const Case cases[] = {
        {"the handler drops the handle", "void onDrop() { dropped++; @dropper = null; }\n"},
        {"a destructor the handler runs drops the handle", "class Guard { ~Guard() { @dropper = null; } }\n"
                                                           "Guard@ guard = Guard();\n"
                                                           "void onDrop() { dropped++; @guard = null; }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Control for each case, so the first case's timers do not fire during the second.
        control = SharedPtr<Control>(new Control());
        ASSERT_TRUE(
            runMain((std::string("Timer@[] others; Timer@ dropper; int fires = 0; int dropped = 0;\n") + c.dropping +
                     "void onOther() { fires++; }\n"
                     "Timer@ make(Control@ c) { Timer@ t = c.createTimer(10, true); t.start(); return t; }\n"
                     "void main(Control@ c) {\n"
                     "  for (int i = 0; i < 4; i++) { others.add(make(c)); others[i].elapsed += onOther; }\n"
                     "  @dropper = make(c); dropper.elapsed += onDrop;\n"
                     "  for (int i = 4; i < 8; i++) { others.add(make(c)); others[i].elapsed += onOther; }\n"
                     "}")
                        .c_str()));
        // Each 35 ms frame with a period of 10 fires 3 times in the first frame (at 10, 20, 30)
        // and 4 in the second (40 to 70), so 7 firings per timer over both frames.
        frame(35);
        frame(35);
        EXPECT_EQ(global<int>("dropped"), 1) << "the dropped timer fired none of the rest of its catch-up";
        // Eight other timers × 7 firings = 56; any fewer shows that dropping one timer cut the
        // catch-up of those after it in the list.
        EXPECT_EQ(global<int>("fires"), 8 * 7) << "every other timer caught up in both frames";
    }
}

// Each case expects main to fail with the given exception text and the game to keep running
// afterwards.
TEST_F(ControlApiTest, FailuresBecomeScriptExceptions)
{
    struct Case
    {
        const char* name;
        const char* body;
        const char* exception;
    };
    const Case cases[] = {
        {"a looping timer without period", "c.createTimer(0, true);",
         "Caught an exception from the application: Timer set to loop with period 0 -> endless loop!"},
        {"a null subscriber", "StepCallback@ f; c.stepped += f;", "Cannot subscribe a null function handle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::string code = std::string("void main(Control@ c) { ") + c.body + " }";
        // runMain returns false when main raised a script exception; exceptionText then holds its
        // message.
        EXPECT_FALSE(runMain(code.c_str()));
        EXPECT_EQ(exceptionText(), c.exception);
        EXPECT_TRUE(frame(10)) << "the game goes on";
    }
}

// n lives in main's frame but its self handle keeps it alive after main returns, so only the
// collector can free it and its delegate.
TEST_F(ControlApiTest, CollectedSubscribersAreDroppedUncalled)
{
    // The self-reference makes the object garbage that only the collector frees.
    ASSERT_TRUE(runMain("int calls = 0;\n"
                        "class Node { Node@ self; void step(float) { calls++; } }\n"
                        "void main(Control@ c) { Node n; @n.self = n; c.stepped += StepCallback(n.step); }\n"
                        "void collect(Control@ c) { c.script.CollectGarbage(); }"));
    frame(10);
    EXPECT_EQ(global<int>("calls"), 1) << "garbage lives until it is collected";
    // The control is passed as the one handle argument of collect, which reaches the script engine
    // through c.script.
    Argument argument(static_cast<qRefBase*>(control.get()));
    ASSERT_TRUE(
        host->executeScriptFunction(module_->GetFunctionByDecl("void collect(Control@)"), nullptr, &argument, 1));
    frame(10);
    // Calls stays at 1, so the collected delegate was not called again, and delegateCount shows it
    // was removed from stepped.
    EXPECT_EQ(global<int>("calls"), 1);
    EXPECT_EQ(control->get_stepped().delegateCount(), 0u);
}

TEST_F(ControlApiTest, ArgumentsKeepTheirValueAndKind)
{
    // In "narrow kinds read wide" each narrow value reads back sign-extended or zero-extended from
    // its own kind: qByte(-1) gives -1 as int and int64, qUByte(255) gives 255, qShort(-3) gives
    // -3 as int64 and qUShort(65535) gives 65535, whatever wide() left in those stack bytes.
    const SnippetCase cases[] = {
        {"float", "Argument a(qFloat(2.5)); return String(a.floatVal) + \" \" + String(int(a.type()));", "2.5 6"},
        {"int read two ways",
         "Argument a(qInt(7)); return String(a.intVal) + \" \" + String(a.uByteVal) + \" \" + "
         "String(int(a.type()));",
         "7 7 4"},
        {"copy",
         "Argument a(qDouble(0.25)); Argument b(a); return String(float(b.doubleVal)) + \" \" + "
         "String(b.type() == AT_DOUBLE);",
         "0.25 true"},
        {"narrow kinds read wide", "wide(); return narrow();", "-1 -1 255 -3 65535"},
        {"in arrays and objects",
         "Holder h; Argument[] list = {Argument(qUInt64(9)), Argument(qShort(-3))};\n"
         "h.a = list[1]; return String(int(list[0].uInt64Val)) + \" \" + String(h.a.shortVal);",
         "9 -3"},
    };
    // wide() leaves other bytes in the stack slots that narrow() then builds its values in.
    expectResults(cases, "class Holder { int pad; Argument a; }\n"
                         "void wide() { Argument a(qDouble(-1.5)), b(qDouble(-1.5)), c(qDouble(-1.5)); }\n"
                         "String@ narrow() { Argument a(qByte(-1)), b(qUByte(255)), c(qShort(-3)),"
                         " d(qUShort(65535)); return String(a.intVal) + \" \" + String(a.int64Val) +"
                         " \" \" + String(b.intVal) + \" \" + String(c.int64Val) + \" \" +"
                         " String(d.intVal); }\n");
}

} // namespace
