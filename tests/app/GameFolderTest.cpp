/*
 * Runs the real Qalder on game folders set up to go wrong and checks how each one ends. The faults
 * are a log file that is a symlink or a FIFO, a config.ini with a byte-order mark or with no
 * MainScript, timers with degenerate periods, an oversized array and a move to a missing folder.
 * Each GameCase supplies a main script, an optional prepare step that gets both the game folder
 * and a sibling outside folder, the expected exit status and the lines that must appear in order.
 * The single test gives every case fresh folders and, after the run, also checks that the outside
 * folder still holds only its untouched file.
 */
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::readFile;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

namespace fs = std::filesystem;

/// Games made carelessly or to do harm, each run by the real Qalder in a folder of its own:
/// none may crash or hang, each says what went wrong in its log and exit status, and nothing
/// outside the game folder changes.
struct GameCase
{
    const char* name;
    /// The main script; written with the smallest config.ini unless `prepare` writes its own.
    std::string mainScript;
    /// Run on the game folder and a folder beside it before Qalder starts.
    std::function<void(const fs::path& game, const fs::path& outside)> prepare;
    // Compared with the status that waitForExit returns. It is 1 for the cases where the game
    // meets an error: a missing MainScript, a NaN timer period or an array too large to make.
    int exitStatus;
    /// In this order in the log, or on standard output when the log cannot be written.
    std::vector<std::string> lines;
    // When true, the lines are matched against the process's standard output instead of
    // Qalder.log. These are the cases where the log path is not a regular file, so Qalder falls
    // back to the console.
    bool consoleOnly = false;
};

/// Quits after the frame in progress, so that each game ends by itself.
const std::string QuitAtOnce = "void main(Control@ c) { c.quit(); body(); }\n";

// Makes Qalder.log a link to precious.txt in the outside folder. Anything written through the link
// would change the file that the test then compares with "keep me\n".
void plantLogLink(const fs::path& game, const fs::path& outside)
{
    fs::create_symlink(outside / "precious.txt", game / "Qalder.log");
}

// Puts a FIFO where the log goes. A plain open for writing would wait for a reader that never
// comes, so Qalder has to see that the path is not a regular file before it writes.
void plantLogFifo(const fs::path& game, const fs::path&)
{
    ASSERT_EQ(::mkfifo((game / "Qalder.log").c_str(), 0600), 0);
}

// Writes in binary mode, so the bytes given, including "\r\n" line ends and a leading BOM, reach
// the file exactly as written.
void writeConfig(const fs::path& game, const std::string& config)
{
    std::ofstream(game / "config.ini", std::ios::binary) << config;
}

const GameCase cases[] = {
    {"Qalder.log is a link to a file outside the game",
     QuitAtOnce + "void body() { echo(\"game ran\"); }",
     plantLogLink,
     0,
     {"WARNING - Couldn't open Qalder.log as a regular file: logging to the console only", "game ran"},
     true},
    {"Qalder.log is a FIFO",
     QuitAtOnce + "void body() { echo(\"game ran\"); }",
     plantLogFifo,
     0,
     {"WARNING - Couldn't open Qalder.log as a regular file: logging to the console only", "game ran"},
     true},
    {"config.ini begins with a byte-order mark",
     QuitAtOnce + "void body() { echo(\"game ran\"); }",
     [](const fs::path& game, const fs::path&) {
         // Combines a BOM with CRLF line ends. The expected lines show that MainScript is still
         // read as main.as and the game runs, so neither the marker nor the "\r" ends up in the
         // section or key name.
         writeConfig(game, "\xEF\xBB\xBF[General]\r\nMainScript=main.as\r\n");
     },
     0,
     {": Successfully loaded config file\n", ": Control: Startup script: main.as\n", ": game ran\n"}},
    {"config.ini names no main script",
     QuitAtOnce + "void body() {}",
     [](const fs::path& game, const fs::path&) { writeConfig(game, "[General]\nScript=main.as\n"); },
     1,
     {": WARNING - No MainScript in section General of config.ini: using ../../Scripts/main.as\n",
      ": Control: Startup script: ../../Scripts/main.as\n"}},
    {"a looping timer with a period too small to subtract",
     "Control@ control; Timer@ t; int ticks; int frames;\n"
     "void main(Control@ c) { @control = c; @t = c.createTimer(2e-7f, true); t.elapsed += tick; t.start();"
     " c.stepped += step; }\n"
     "void tick() { ticks++; }\n"
     "void step(float dt) { if (++frames == 3) { echo(\"ticks \" + String(ticks > 0 && ticks <= 3000)); control.quit(); } }\n",
     nullptr,
     0,
     {": WARNING - Timer: a period of 2e-07 ms elapsed ", ": ticks true\n"}},
    {"a timer whose period is not a number",
     "void main(Control@ c) { c.quit(); float big = 1e38f; c.createTimer(big * big - big * big, false);"
     " echo(\"made\"); }\n",
     nullptr,
     1,
     {": ERROR - Timer period is not a finite number!\n"}},
    {"frame times are fractional milliseconds",
     "Control@ control; int frames; int fractional;\n"
     "void main(Control@ c) { @control = c; c.stepped += step; }\n"
     "void step(float dt) { if (dt != float(int(dt))) fractional++;"
     " if (++frames == 50) { echo(\"fractional \" + String(fractional > 0)); control.quit(); } }\n",
     nullptr,
     0,
     {": fractional true\n"}},
    {"an array of value types too large to hold",
     QuitAtOnce + "void body() { Vector4[] a(300000000); echo(\"made\"); }",
     nullptr,
     1,
     {": WARNING - Exception while running script: Too large array size\n"}},
    {"changing to a missing folder",
     QuitAtOnce + "void body() { Filesystem f; String@ before = f.getCurrentPath();"
                  " bool moved = f.changeCurrentPath(\"../nothing\");"
                  " echo(String(moved) + \" \" + String(before == f.getCurrentPath()));"
                  " f.changeCurrentPath(\"/\"); f.changeCurrentPath(\"../..\"); echo(f.getCurrentPath()); }",
     nullptr,
     0,
     {": false true\n", ": /\n"}},
};

} // namespace

TEST(GameFolder, CarelessOrHostileGamesFailClearlyAndTouchNothingOutside)
{
    for (const GameCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir game("qalder-game");
        TempDir outside("qalder-outside");
        // precious.txt is the only file in the outside folder. The last two checks prove that its
        // content is unchanged and that nothing new appeared beside it.
        outside.write("precious.txt", "keep me\n");
        writeGame(game.path(), c.mainScript);
        if (c.prepare)
            c.prepare(game.path(), outside.path());

        QalderProcess qalder(game.path());
        int status = qalder.waitForExit();
        EXPECT_EQ(status, c.exitStatus);
        // Reads standard output for console-only cases. For those, Qalder.log is the link or FIFO
        // that must not be written to.
        std::string said = c.consoleOnly ? qalder.standardOutput() : qalder.log();
        EXPECT_TRUE(holdsInOrder(said, c.lines)) << qalder.standardOutput();
        EXPECT_EQ(outside.read("precious.txt"), "keep me\n");
        // A count of exactly one entry means only precious.txt is there. No log, link target or
        // other file was created outside the game folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    }
}
