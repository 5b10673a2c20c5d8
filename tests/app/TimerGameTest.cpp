#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

// Games whose timer handlers pause and start timers while the frame's timers fire. The periods
// are a quarter of a millisecond, so that each frame fires a timer several times over. After 60
// frames the game says whether its timers still fired in the last ten, then quits.
struct TimerGame
{
    const char* name;
    /// Declares Timer@ a (and b, when used), their handlers, and "void makeTimers(Control@ c)".
    const char* timers;
};

const TimerGame Games[] = {
    {"a looping timer pauses and starts itself",
     R"(Timer@ a; Timer@ b;
void onA() { fires++; a.pause(); a.start(); }
void makeTimers(Control@ c) { @a = c.createTimer(0.25f, true); a.elapsed += onA; a.start(); }
)"},
    {"two looping timers pause and start each other",
     R"(Timer@ a; Timer@ b;
void onA() { fires++; b.pause(); b.start(); }
void onB() { fires++; a.pause(); a.start(); }
void makeTimers(Control@ c) {
  @a = c.createTimer(0.25f, true); a.elapsed += onA; a.start();
  @b = c.createTimer(0.25f, true); b.elapsed += onB; b.start();
}
)"},
    {"a looping timer pauses itself twice and starts itself twice",
     R"(Timer@ a; Timer@ b;
void onA() { fires++; a.pause(); a.pause(); a.start(); a.start(); }
void makeTimers(Control@ c) { @a = c.createTimer(0.25f, true); a.elapsed += onA; a.start(); }
)"},
    {"a looping timer pauses itself, makes a looping timer and starts itself",
     R"(Timer@ a; Timer@ b; Control@ maker;
void onA() { fires++; a.pause(); @b = maker.createTimer(1, true); b.start(); a.start(); }
void makeTimers(Control@ c) { @maker = c; @a = c.createTimer(0.25f, true); a.elapsed += onA; a.start(); }
)"},
};

std::string mainScript(const TimerGame& game)
{
    return std::string("int fires = 0;\n") + game.timers + R"(
Control@ game;
int frames = 0;
int firesBefore = 0;
void onStep(qFloat dt) {
  frames++;
  if (frames == 50)
    firesBefore = fires;
  if (frames == 60) {
    echo(fires > firesBefore ? "the timers still fire" : "the timers stopped firing");
    game.quit();
  }
}
void main(Control@ c) { @game = c; c.stepped += onStep; makeTimers(c); }
)";
}

} // namespace

TEST(TimerGame, HandlersThatPauseAndStartTimersKeepThemFiringUntilTheGameQuits)
{
    for (const TimerGame& game : Games) {
        SCOPED_TRACE(game.name);
        TempDir dir("qalder-timer-game");
        writeGame(dir.path(), mainScript(game));
        QalderProcess process(dir.path());
        // A hang guard for sanitizer runs on a loaded machine; the games take a second.
        EXPECT_EQ(process.waitForExit(std::chrono::seconds(240)), 0) << process.log() << process.standardError();
        EXPECT_TRUE(holdsInOrder(process.log(), {": the timers still fire\n"})) << process.log();
    }
}
