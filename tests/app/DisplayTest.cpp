/*
 * Checks DisplayMode's text form, and Display's queries against SDL's video subsystem. Each
 * fixture test starts and stops SDL video around itself. The tests check that a display and its
 * modes exist within the reported counts. They also check that indices past those counts log an
 * error and return an empty mode. Finally, they check that a Display built for index 99, a display
 * SDL does not have, reports SDL's own errors.
 */
#include "app/Display.h"

#include "tests/support/LogCapture.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <string>

using namespace qalder;

using qalder::test::LogCapture;

TEST(DisplayMode, TextGivesSizeAndRefresh)
{
    // A default mode is all zeros.
    EXPECT_STREQ(DisplayMode().toString().c_str(), "0x0 @ 0Hz");
    EXPECT_STREQ((DisplayMode{1920, 1080, 60}).toString().c_str(), "1920x1080 @ 60Hz");
}

namespace {

class DisplayQueries : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};

} // namespace

TEST_F(DisplayQueries, DisplaysAndModesAnswerWithinTheirCounts)
{
    uint32_t count = getDisplayCount();
    ASSERT_GE(count, 1u);
    SharedPtr<Display> display = Display::getDisplay(0);
    ASSERT_TRUE(display);
    uint32_t modes = display->getDisplayModeCount();
    ASSERT_GE(modes, 1u);
    DisplayMode first = display->getDisplayMode(0);
    EXPECT_GT(first.width, 0u);
    EXPECT_GT(first.height, 0u);
    DisplayMode current = display->getCurrentDisplayMode();
    EXPECT_GT(current.width, 0u);
    EXPECT_GT(current.height, 0u);
}

TEST_F(DisplayQueries, OutOfRangeIndicesLogAndAnswerNothing)
{
    uint32_t count = getDisplayCount();
    SharedPtr<Display> display = Display::getDisplay(0);
    ASSERT_TRUE(display);
    uint32_t modes = display->getDisplayModeCount();

    LogCapture log;
    // An index equal to the count is the first one out of range.
    EXPECT_FALSE(Display::getDisplay(count));
    DisplayMode mode = display->getDisplayMode(modes);
    EXPECT_EQ(mode.width + mode.height + mode.refresh, 0u);
    // Negative as a signed index: past the range test, and SDL refuses it.
    mode = display->getDisplayMode(0x80000000u);
    EXPECT_EQ(mode.width + mode.height + mode.refresh, 0u);

    const std::string& text = log.text();
    // The expected texts must match exactly, spacing included, so any change to the logged wording
    // breaks these checks.
    EXPECT_NE(text.find("ERROR - Display nr out of bounds. There are only " + std::to_string(count) +
                        " displays available on this device \n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ERROR - DisplayMode out of bounds:  There are only " + std::to_string(modes) +
                        "display modes available on this display\n"),
              std::string::npos)
        << text;
    // The refused index is logged as an unsigned number.
    EXPECT_NE(text.find("ERROR - Failed getting display mode: 2147483648 "), std::string::npos) << text;
}

TEST_F(DisplayQueries, DisplayBeyondSdlsCountFailsInSdlAndLogs)
{
    LogCapture log;
    // Building a Display does not check its index; only the SDL queries fail, returning a count of
    // 0 and an all-zero mode.
    Display ghost(99);
    EXPECT_EQ(ghost.getDisplayModeCount(), 0u);
    DisplayMode current = ghost.getCurrentDisplayMode();
    EXPECT_EQ(current.width + current.height + current.refresh, 0u);
    EXPECT_NE(log.text().find("ERROR - Failed getting display modes: "), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("ERROR - Failed getting display mode: "), std::string::npos) << log.text();
}
