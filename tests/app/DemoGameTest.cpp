/*
 * Runs a copy of the shipped demo as a separate process and checks its log. With an X11 display
 * and a null audio driver, it expects exit 0 and the demo's milestones in order. It also parses
 * the "Boxes at … collisions" reports around the click, to check that the physics settled the
 * stack and that the push moved a box. With SDL's dummy video driver, it expects exit 1 and a log
 * that reports the window failure and the script errors.
 */
#include "tests/support/LogMatch.h"
#include "tests/support/QalderProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using qalder::test::holdsInOrder;
using qalder::test::QalderProcess;
using qalder::test::TempDir;

namespace {

namespace fs = std::filesystem;

/// One line of the demo's position report.
struct Report
{
    float boxes[3];
    float sphere[3];
    int collisions;
};

std::vector<Report> reportsIn(const std::string& log)
{
    // The pattern accepts a sign, digits, a point and exponent forms such as 1e-05, and std::stof
    // then parses each one.
    const std::string number = "(-?[0-9.e+-]+)";
    const std::regex line("Boxes at " + number + " " + number + " " + number + ", sphere at " + number + " " + number +
                          " " + number + ", ([0-9]+) collisions");
    std::vector<Report> reports;
    // Collects every report in the text, in the order they were logged.
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        reports.push_back({{std::stof(m[1]), std::stof(m[2]), std::stof(m[3])},
                           {std::stof(m[4]), std::stof(m[5]), std::stof(m[6])},
                           std::stoi(m[7])});
    }
    return reports;
}

/// A copy of the shipped demo, so that its log lands in a folder of the test's own.
class DemoGameDisplay : public ::testing::Test
{
protected:
    // Copying the demo puts its files, and so its log, into the test's own directory.
    void SetUp() override { fs::copy(fs::path(QALDER_SOURCE_DIR) / "demo", dir.path(), fs::copy_options::recursive); }

    TempDir dir{"qalder-demo"};
};

TEST_F(DemoGameDisplay, SimulatesItsScenePushesWhatItClicksAndQuitsByItself)
{
    QalderProcess qalder(dir.path(), {{"SDL_VIDEODRIVER", "x11"}, {"ALSOFT_DRIVERS", "null"}});
    EXPECT_EQ(qalder.waitForExit(), 0);
    const std::string log = qalder.log();
    EXPECT_TRUE(
        holdsInOrder(log, {"Hello from the Qalder demo!", "Obelisk with 2 surfaces", "Walking figure with 1 surface",
                           "Crate with 1 surface, top at ", "Boxes at ", "Skeleton lines on",
                           "Clicking the walking figure", "Toppled the walking figure at ",
                           "Clicking the middle of the window", "Pushed box ", "frames: quitting (time is up)"}))
        << log;
    // The skeleton follows the ragdoll's bodies down.
    EXPECT_TRUE(holdsInOrder(log, {"Toppled the walking figure at ", "The walking figure lies on the floor",
                                   "frames: quitting (time is up)"}))
        << log;

    // The click comes once everything rests: the reports before it show the settled stack,
    // the ones after it a box that has been moved.
    const size_t pushed = log.find("Pushed box ");
    ASSERT_NE(pushed, std::string::npos) << log;
    // The log is split at the push message: reports before it show the settled scene, reports
    // after it show the result of the push.
    const std::vector<Report> before = reportsIn(log.substr(0, pushed));
    const std::vector<Report> after = reportsIn(log.substr(pushed));
    ASSERT_GE(before.size(), 3u) << log;
    ASSERT_GE(after.size(), 2u) << log;
    const Report& first = before.front();
    const Report& settled = before.back();
    // The sphere still falls at the first report; by the click everything rests.
    EXPECT_GT(first.sphere[2], settled.sphere[2] + 0.5f) << log;
    // Settled boxes are expected near 0.5, 1.5 and 2.5, each within 0.05.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(settled.boxes[i], 0.5f + static_cast<float>(i), 0.05f) << "box " << i << "\n" << log;
    EXPECT_NEAR(settled.sphere[2], 1.0f, 0.05f) << log;
    EXPECT_GE(settled.collisions, 4) << log;
    // The collision count should not drop between the first report and the settled one.
    EXPECT_LE(first.collisions, settled.collisions) << log;
    EXPECT_GT(after.back().collisions, settled.collisions) << "a pushed box knocks into something\n" << log;
}

TEST_F(DemoGameDisplay, WithoutADisplayEndsAtOnceWithAFailure)
{
    QalderProcess qalder(dir.path(), {{"SDL_VIDEODRIVER", "dummy"}, {"ALSOFT_DRIVERS", "null"}});
    // Without a display the demo must fail and exit by itself rather than keep running.
    EXPECT_EQ(qalder.waitForExit(), 1) << "not left running without its window";
    const std::string log = qalder.log();
    EXPECT_TRUE(holdsInOrder(log, {"Hello from the Qalder demo!", "Failed to create SDL window",
                                   "frames: quitting (no window could open)",
                                   "ERROR - Control: The game ended after script errors"}))
        << log;
}

} // namespace
