/*
 * Runs a script that tries to open an OpenAL device under two ALSOFT_DRIVERS settings and checks
 * that the game exits 0 either way. With the null driver a source is created. With an unknown
 * driver the device constructor throws, the script catches it, and the log carries exactly one
 * device error.
 */
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using qalder::test::occurrences;
using qalder::test::QalderProcess;
using qalder::test::TempDir;
using qalder::test::writeGame;

namespace {

// A game that plays when it can: a missing device is a script exception it catches.
const char* const SoundScript = R"(
void main(Control@ c)
{
    OpenALDevice@ device;
    try {
        @device = OpenALDevice();
    } catch {
    }
    if (device !is null) {
        Scene scene(Partition());
        OpenALSource@ source = device.createContext(scene).createSource();
        echo("sound: " + String(source !is null));
    } else {
        echo("sound: none");
    }
    c.quit();
}
)";

TEST(SoundGame, AGameWithoutASoundDeviceStillRuns)
{
    struct DeviceCase
    {
        const char* name;
        const char* drivers;
        const char* line;
        // Expected count of both the device-error line and of every ERROR line in the log.
        size_t deviceErrors;
    };
    const DeviceCase cases[] = {
        {"null driver", "null", "sound: true", 0},
        {"no driver", "no-such-driver", "sound: none", 1},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeGame(dir.path(), SoundScript);
        QalderProcess game(dir.path(), {{"ALSOFT_DRIVERS", c.drivers}});
        EXPECT_EQ(game.waitForExit(), 0) << game.log();
        const std::string log = game.log();
        EXPECT_EQ(occurrences(log, c.line), 1u) << log;
        EXPECT_EQ(occurrences(log, "Could not create OpenAL device! Error: "), c.deviceErrors) << log;
        // Counting every ERROR against the same number means the failed device produces no error
        // line besides its own.
        EXPECT_EQ(occurrences(log, "ERROR"), c.deviceErrors) << log;
    }
}

} // namespace
