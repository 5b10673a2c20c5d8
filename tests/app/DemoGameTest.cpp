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
    const std::string number = "(-?[0-9.e+-]+)";
    const std::regex line("Boxes at " + number + " " + number + " " + number + ", sphere at " + number + " " + number +
                          " " + number + ", ([0-9]+) collisions");
    std::vector<Report> reports;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        reports.push_back({{std::stof(m[1]), std::stof(m[2]), std::stof(m[3])},
                           {std::stof(m[4]), std::stof(m[5]), std::stof(m[6])},
                           std::stoi(m[7])});
    }
    return reports;
}

// The shipped demo, run from a copy so that its log lands in a folder of the test's own.
TEST(DemoGame, SimulatesItsSceneAndQuitsByItself)
{
    TempDir dir("qalder-demo");
    fs::copy(fs::path(QALDER_SOURCE_DIR) / "demo", dir.path(), fs::copy_options::recursive);
    QalderProcess qalder(dir.path());
    EXPECT_EQ(qalder.waitForExit(std::chrono::seconds(60)), 0);
    const std::string log = qalder.log();
    EXPECT_TRUE(holdsInOrder(log, {"Hello from the Qalder demo!", "Boxes at ", "frames: quitting"}));

    const std::vector<Report> reports = reportsIn(log);
    ASSERT_GE(reports.size(), 3u) << log;
    const Report& first = reports.front();
    const Report& last = reports.back();
    // The sphere still falls at the first report; by the last everything rests.
    EXPECT_GT(first.sphere[2], last.sphere[2] + 0.5f) << log;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(last.boxes[i], 0.5f + static_cast<float>(i), 0.05f) << "box " << i << "\n" << log;
    EXPECT_NEAR(last.sphere[2], 1.0f, 0.05f) << log;
    EXPECT_GE(last.collisions, 4) << log;
    EXPECT_LE(first.collisions, last.collisions) << log;
}

} // namespace
