/*
 * Starts Qalder as a child process to test how the game job ends. A main script that is missing or
 * does not compile gives exit status 1 with a chain of errors in the log, and SIGTERM after main
 * has run gives a clean 0. A windowless game that only waits must stay well under a core, and stop
 * signals that arrive while a quitting game winds down must never replace its exit status. The
 * GameJobProcess fixture holds a temp folder and creates the process only in start(), so each test
 * can write config.ini and scripts first.
 */
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;

namespace {

namespace fs = std::filesystem;

/// Qalder started headless in a fresh game folder.
class GameJobProcess : public ::testing::Test
{
protected:
    // Kept apart from construction so a test can write its files into dir_ before Qalder reads
    // them. The helpers below dereference process_, so they are only valid after start().
    void start() { process_ = std::make_unique<QalderProcess>(dir_.path()); }
    int waitForExit() { return process_->waitForExit(); }
    bool waitForLog(const std::string& text) const { return process_->waitForLog(text); }
    std::string log() const { return process_->log(); }

    // gtest builds a new fixture object for each TEST_F, so every test gets its own empty folder.
    // Because dir_ is declared before process_, it is destroyed after the process is gone.
    TempDir dir_{"qalder-game-job"};
    std::unique_ptr<QalderProcess> process_;
};

} // namespace

TEST_F(GameJobProcess, AFatalErrorInTheGameJobEndsQalderWithAnError)
{
    // No main script where config.ini points: the script host cannot load it.
    std::ofstream(dir_ / "config.ini") << "[General]\nMainScript=missing.as\n";
    // config.ini names missing.as, which was never written, so the load fails before any script
    // runs.
    start();
    EXPECT_EQ(waitForExit(), 1);
    // Canonical path, because the script host's error lines name the file by its resolved absolute
    // path. The earlier lines keep the name exactly as config.ini gives it.
    std::string missing = (fs::canonical(dir_.path()) / "missing.as").string();
    // The chain runs from Control's start-up through the failed load. It ends with the job's fatal
    // error relayed as "Error occurred in thread", which is what turns into exit status 1.
    EXPECT_TRUE(holdsInOrder(log(), {": Initializing Control\n", ": Control: Startup script: missing.as\n",
                                     ": ASEngine: Loading script file: missing.as\n",
                                     ": ERROR - In " + missing + ": Failed to open script file '" + missing +
                                         "' at row: 0 col: 0\n",
                                     ": ERROR - ASEngine: Error loading script file!\n",
                                     ": ERROR - Error occurred in thread: ASEngine: Error loading script file!\n"}));
    // The same fatal message must also reach standard error, so the failure is visible without
    // opening the log.
    EXPECT_TRUE(
        holdsInOrder(process_->standardError(), {"Error occurred in thread: ASEngine: Error loading script file!\n"}));
}

// Tests that a compile error, rather than a missing file, also ends the job with status 1 and a
// pointer to the bad line.
TEST_F(GameJobProcess, AMainScriptThatDoesNotCompileEndsQalderWithAnError)
{
    std::ofstream(dir_ / "config.ini") << "[General]\nMainScript=main.as\n";
    // The bad expression is on the third line. Its four spaces plus "int x = " take twelve
    // columns, so the missing value is reported at row 3, col 13.
    std::ofstream(dir_ / "main.as") << "void main(Control@ control)\n{\n    int x = ;\n}\n";
    start();
    EXPECT_EQ(waitForExit(), 1);
    // Canonical for the same reason as in the test above: compile errors name the resolved path.
    std::string main = (fs::canonical(dir_.path()) / "main.as").string();
    // After the compiler's own error, both the build step and Control report the failure, and the
    // last line is again relayed by the job's thread.
    EXPECT_TRUE(
        holdsInOrder(log(), {": Control: Startup script: main.as\n",
                             ": ERROR - In " + main + ": Expected expression value at row: 3 col: 13\n",
                             ": ERROR - Error building script files. Check your Angelscript script code and try "
                             "again.\n",
                             ": ERROR - Error loading main script. Check log for details\n",
                             ": ERROR - Error occurred in thread: Error loading main script. Check log for "
                             "details\n"}));
}

// Tests that an external stop arriving while the game is running ends it as a normal quit, not as
// an error.
TEST_F(GameJobProcess, SdlQuitEndsTheGameCleanly)
{
    std::ofstream(dir_ / "config.ini") << "[General]\nMainScript=main.as\n";
    // main returns without calling quit, so the game keeps running frames until something stops
    // it.
    std::ofstream(dir_ / "main.as") << "void main(Control@ control) { echo(\"main has run\"); }\n";
    start();
    // Once frames run, SIGTERM becomes SDL's quit event on the main thread.
    ASSERT_TRUE(waitForLog("main has run")) << log();
    // Sent only after "main has run" shows up in the log. An earlier signal could arrive during
    // start-up, before frames run.
    process_->signal(SIGTERM);
    // An SDL quit counts as a clean end, so the status is 0 even though the script never called
    // quit.
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(holdsInOrder(log(), {": Initializing Control\n", ": Control: Startup script: main.as\n",
                                     ": ASEngine: Loading script file: main.as\n", ": main has run\n"}));
    // Beyond the status, the log must hold no ERROR line at all.
    EXPECT_EQ(log().find("ERROR"), std::string::npos) << log();
}

// Two games that only wait, one idle and one left running after its script failed, must not spin
// their frames back to back.
TEST(GameJobPacing, AWindowlessGameThatWaitsLeavesMostOfACoreFree)
{
    struct Waiting
    {
        const char* name;
        const char* mainScript;
        int exitStatus;
    };
    // The second game echoes "waiting" and then calls quit on a null handle. The resulting
    // exception leaves it running with a failed script, so it ends with 1 where the idle one ends
    // with 0.
    const Waiting games[] = {
        {"waiting for its handlers",
         "void main(Control@ c) { c.stepped += step; echo(\"waiting\"); }\n"
         "void step(float ms) {}\n",
         0},
        {"after its script failed", "void main(Control@ c) { echo(\"waiting\"); Control@ none; none.quit(); }\n", 1},
    };
    // The folders are owned here rather than by each process. Declared first, this vector is
    // destroyed after the processes, so no folder is removed under a running Qalder.
    std::vector<std::unique_ptr<TempDir>> folders;
    std::vector<std::unique_ptr<QalderProcess>> processes;
    for (const Waiting& game : games) {
        folders.push_back(std::make_unique<TempDir>("qalder-pacing"));
        qalder::test::writeGame(folders.back()->path(), game.mainScript);
        processes.push_back(std::make_unique<QalderProcess>(folders.back()->path()));
    }
    // Both games must have reached "waiting" before measuring, so start-up CPU time is not counted
    // against them.
    for (const auto& process : processes)
        ASSERT_TRUE(process->waitForLog("waiting")) << process->log();

    // Measured side by side, after start-up: a game that ran its frames back to back used a
    // whole core or more here. The bound is far above what a paced game uses.
    std::vector<std::chrono::milliseconds> before;
    // CPU time is sampled per process right before the shared two-second wait; the difference
    // afterwards is what each used while waiting.
    for (const auto& process : processes)
        before.push_back(process->cpuTime());
    const auto start = std::chrono::steady_clock::now();
    // Both processes run during the same interval, so one slow machine affects them alike.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    for (size_t i = 0; i < processes.size(); ++i) {
        SCOPED_TRACE(games[i].name);
        // The bound is strict and uses integer division. For example, a wall time of 2003 ms gives
        // 1001, so each process may have used at most 1000 ms of CPU in the interval.
        EXPECT_LT((processes[i]->cpuTime() - before[i]).count(), wall.count() / 2);
        // Each process is then stopped with SIGTERM and must end with its own status: 0 for the
        // idle game, 1 for the one whose script failed.
        processes[i]->signal(SIGTERM);
        EXPECT_EQ(processes[i]->waitForExit(), games[i].exitStatus) << processes[i]->log();
    }
}

// Ctrl-C or SIGTERM that comes while the game ends, after its script called quit, must not
// take the place of its exit status. The frame that quits goes on until the test writes a file,
// waiting in a plain loop or in an element method that a sort, a copy or an assignment runs (a
// copy inside a destructor that a release or the collector runs): the signals come while it
// still runs, however slow the machine. When the file comes the signals go on back to back until
// the process is gone, so that every stage of the end meets some; without it the script is
// stopped after the grace, wherever it waits, and the game still ends as it would have.
TEST(GameJobEnd, StopSignalsWhileTheGameEndsLeaveItsExitStatus)
{
    // One way for the quitting frame to wait. code is pasted into step right after the echo, and
    // destructor into both D and Cycle.
    struct Wait
    {
        std::string code;
        /// The function the script is stopped in, as the log names it.
        std::string stoppedIn;
        /// What the destructors of D and Cycle run.
        std::string destructor = "";
    };
    // A script statement that spins until a file named go can be opened; a negative result from
    // open means it is not there yet.
    const std::string waitForGo = "File go; while (go.open(\"go\", \"r\") < 0) {}";
    // An element method waits when the frame names it.
    auto waitsIn = [&](const std::string& method) { return "if (waitIn == \"" + method + "\") { " + waitForGo + " }"; };
    const std::string opCmp = "int Item::opCmp(const Item&in) const";
    const std::string copy = "Item::Item(const Item&in)";
    const std::string plain = "Plain::Plain()";
    // A D made and dropped at once. Releasing the last handle runs its destructor, and with it the
    // Wait's destructor text, in the middle of the frame.
    const std::string released = "    D@ d = D(); @d = null;\n";
    // A Cycle holds itself: only the collector destroys it.
    const std::string collected = "    Cycle@ c = Cycle(); @c.self = c; @c = null; game.script.CollectGarbage();\n";
    // Waits directly in step, so a stop names step itself as the function it interrupted.
    const Wait inLoop{"    " + waitForGo + "\n", "void step(float)"};
    // Two Items are enough for sortAsc to call opCmp, which is where this frame waits.
    const Wait inArraySort{"    waitIn = \"opCmp\";\n    Item[] items(2);\n    items.sortAsc();\n", opCmp};
    const Wait inVectorSort{"    Vector<Item> items;\n    items.push_back(Item());\n    items.push_back(Item());\n"
                            "    waitIn = \"opCmp\";\n    items.sort();\n",
                            opCmp};
    const Wait inArrayOpAssign{"    waitIn = \"opAssign\";\n    held.add(Item());\n",
                               "Item& Item::opAssign(const Item&in)"};
    // Assigning held, which holds one Item, to an empty array copies that Item. The copy
    // constructor then waits under the tag "copy 0", inside the destructor of the released D.
    const Wait inArrayCopy{"    waitIn = \"copy 0\";\n" + released, copy, "Item[] copied; copied = held;"};
    const Wait inVectorCopy{"    waitIn = \"copy 0\";\n" + collected, copy, "Vector<Item> copied = vector;"};
    // Copying the Set builds its Plain element through Plain's default constructor, which waits
    // under the "Plain()" tag.
    const Wait inSetCopy{"    waitIn = \"Plain()\";\n" + released, plain, "Set<Plain> copied = plains;"};
    const Wait inMapCopy{"    waitIn = \"Plain()\";\n" + collected, plain, "Map<int, Plain> copied = plainMap;"};
    const Wait inUnorderedMapCopy{"    waitIn = \"copy 0\";\n" + released, copy,
                                  "Unordered_map<int, Item> copied = itemMap;"};
    // The copies made before the stopped one are dropped, and their destructors run.
    const Wait inSecondCopy{"    waitIn = \"copy 2\";\n    Item[] copied = pair;\n    Item first = copied[0];\n", copy};
    // Builds the whole main.as. main fills the containers while waitIn is still empty, so none of
    // those calls wait. step does nothing until the third frame, then calls quit, echoes
    // "quitting" as the test's cue and runs the Wait's code. With failed set, main ends by calling
    // quit on a null handle, a script exception that makes the expected status 1.
    auto game = [&](const Wait& wait, bool failed) {
        return "Control@ game;\n"
               "int frames = 0;\n"
               "String waitIn;\n"
               "class Item {\n"
               "    int n;\n"
               "    Item() {}\n"
               "    Item(const Item &in o) { n = o.n; " +
               waitsIn("copy \" + n + \"") +
               " }\n"
               "    ~Item() { n = -1; }\n"
               "    Item& opAssign(const Item &in o) { " +
               waitsIn("opAssign") +
               " return this; }\n"
               "    int opCmp(const Item &in) const { " +
               waitsIn("opCmp") +
               " return 0; }\n"
               "}\n"
               "class Plain { Plain() { " +
               waitsIn("Plain()") +
               " } int opCmp(const Plain &in) const { return 0; } }\n"
               "Item[] held(1);\n"
               "Item[] pair(2);\n"
               "Vector<Item> vector;\n"
               "Set<Plain> plains;\n"
               "Map<int, Plain> plainMap;\n"
               "Unordered_map<int, Item> itemMap;\n"
               "class D { ~D() { " +
               wait.destructor +
               " } }\n"
               "class Cycle { Cycle@ self; ~Cycle() { " +
               wait.destructor +
               " } }\n"
               "void step(float dt) {\n"
               "    if (++frames != 3) return;\n"
               "    game.quit();\n"
               "    echo(\"quitting\");\n" +
               wait.code + "}\n" +
               "void main(Control@ c) {\n"
               "    @game = c; c.stepped += step; pair[0].n = 1; pair[1].n = 2;\n"
               "    vector.push_back(Item()); plains.insert(Plain()); plainMap[1] = Plain(); itemMap[1] = Item();\n" +
               (failed ? "    Control@ none; none.quit();\n" : "") + "}\n";
    };
    // scriptReturns decides how the wait ends. True makes the test write the go file right after
    // the first signal, so the frame finishes by itself. False leaves it waiting until Qalder
    // stops the script, which the log must then report.
    struct Ending
    {
        const char* name;
        const Wait& wait;
        bool failed;
        int signal;
        bool scriptReturns;
        int exitStatus;
    };
    const Ending endings[] = {
        {"clean, SIGTERM", inLoop, false, SIGTERM, true, 0},
        {"clean, SIGINT", inLoop, false, SIGINT, true, 0},
        {"after a script exception, SIGTERM", inLoop, true, SIGTERM, true, 1},
        {"clean, the script stopped", inLoop, false, SIGTERM, false, 0},
        {"after a script exception, the script stopped", inLoop, true, SIGINT, false, 1},
        {"clean, in an array's sort, SIGTERM", inArraySort, false, SIGTERM, true, 0},
        {"clean, the script stopped in an array's sort", inArraySort, false, SIGTERM, false, 0},
        {"clean, the script stopped in a Vector's sort", inVectorSort, false, SIGINT, false, 0},
        {"after a script exception, the script stopped in an array's sort", inArraySort, true, SIGTERM, false, 1},
        {"clean, the script stopped in an opAssign that an array's add runs", inArrayOpAssign, false, SIGINT, false, 0},
        {"clean, the script stopped in a copy constructor that an array's assignment runs in a released object's "
         "destructor",
         inArrayCopy, false, SIGINT, false, 0},
        {"clean, the script stopped in a copy constructor that an array's assignment runs after a copy it drops",
         inSecondCopy, false, SIGINT, false, 0},
        {"clean, the script stopped in a copy constructor that a Vector's copy runs in a destructor the collector "
         "runs",
         inVectorCopy, false, SIGINT, false, 0},
        {"clean, the script stopped in a default constructor that a Set's copy runs in a released object's "
         "destructor",
         inSetCopy, false, SIGTERM, false, 0},
        {"clean, the script stopped in a default constructor that a Map's copy runs in a destructor the collector "
         "runs",
         inMapCopy, false, SIGINT, false, 0},
        {"clean, the script stopped in a copy constructor that an Unordered_map's copy runs in a released object's "
         "destructor",
         inUnorderedMapCopy, false, SIGINT, false, 0},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        TempDir dir("qalder-ending");
        qalder::test::writeGame(dir.path(), game(ending.wait, ending.failed));
        QalderProcess process(dir.path());
        // Once "quitting" is logged, the frame is inside the wait code, and it stays there until
        // go exists or the script is stopped.
        ASSERT_TRUE(process.waitForLog("quitting")) << process.log();
        // The first signal lands while the frame is still blocked, since go has not been written
        // yet, however slow the machine.
        process.signal(ending.signal);
        if (ending.scriptReturns)
            std::ofstream(dir / "go") << "go\n";
        // Passed to signalUntilExit, which keeps sending the ending's signal until the process is
        // gone.
        int sent = 0;
        // On a wrong status, the message also shows the signal that ended the process, if any,
        // beside the log.
        EXPECT_EQ(process.signalUntilExit(ending.signal, sent), ending.exitStatus)
            << "ended by signal " << process.endingSignal() << "\n"
            << process.log();
        // Only stopped scripts leave the warning and the name of the interrupted function. The
        // expected text stops at "(" because the file and line follow it.
        if (!ending.scriptReturns) {
            EXPECT_TRUE(
                holdsInOrder(process.log(),
                             {": quitting\n",
                              ": WARNING - Control: The game did not end when asked to: stopping its script\n",
                              ": ERROR - ASEngine: Stopped the script in function: " + ending.wait.stoppedIn + " ("}))
                << process.log();
        }
    }
}
