/*
 * Asks SDL about monitors and their display modes by a stored display index, turning SDL's int
 * fields into the unsigned DisplayMode values scripts see. Every call queries SDL again, so counts
 * and modes follow SDL's current state. Failures log an error line with SDL's message and return a
 * zero count or an all-zero DisplayMode; nothing is raised. getDisplayMode checks the index
 * against getDisplayModeCount first, so one mode lookup calls SDL twice.
 */
#include "app/Display.h"

#include "core/Log.h"

#include <SDL_video.h>

#include <cstdint>

namespace qalder {

static DisplayMode fromSdl(const SDL_DisplayMode& mode)
{
    return DisplayMode{static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
                       static_cast<uint32_t>(mode.refresh_rate)};
}

String DisplayMode::toString() const
{
    return String(String(width), "x", String(height), String(" @ ", String(refresh), "Hz"));
}

uint32_t getDisplayCount()
{
    int count = SDL_GetNumVideoDisplays();
    // A negative count is SDL's failure signal; it becomes 0, so callers see no displays instead
    // of a negative value.
    if (count < 0) {
        Logger::error(String("Failed getting display number: ", SDL_GetError()));
        return 0;
    }
    return static_cast<uint32_t>(count);
}

SharedPtr<Display> Display::getDisplay(uint32_t index)
{
    // Counted on each call: with 2 displays, index 1 gives a new Display and index 2 logs and
    // gives null.
    uint32_t count = getDisplayCount();
    if (index < count)
        return SharedPtr<Display>(new Display(index));
    Logger::error(
        String("Display nr out of bounds. There are only ", String(count), " displays available on this device "));
    return SharedPtr<Display>();
}

uint32_t Display::getDisplayModeCount() const
{
    int count = SDL_GetNumDisplayModes(static_cast<int>(index_));
    if (count < 0) {
        Logger::error(String("Failed getting display modes: ", SDL_GetError()));
        return 0;
    }
    return static_cast<uint32_t>(count);
}

DisplayMode Display::getDisplayMode(uint32_t i) const
{
    uint32_t count = getDisplayModeCount();
    // Compared as signed, as the count and the index were: an index of 2^31 or more is
    // negative and passes this test, and SDL then refuses it below.
    if (static_cast<int32_t>(i) >= static_cast<int32_t>(count)) {
        Logger::error(String("DisplayMode out of bounds:  There are only ", String(count),
                             "display modes available on this display"));
        return DisplayMode();
    }
    SDL_DisplayMode mode{};
    // SDL answers 0 on success; any other value logs with the mode index and returns the zero
    // mode.
    if (SDL_GetDisplayMode(static_cast<int>(index_), static_cast<int>(i), &mode) != 0) {
        Logger::error(String("Failed getting display mode: ", String(i), " ", SDL_GetError()));
        return DisplayMode();
    }
    return fromSdl(mode);
}

DisplayMode Display::getCurrentDisplayMode() const
{
    SDL_DisplayMode mode{};
    // Same failure rule as getDisplayMode: an error line and a zero mode.
    if (SDL_GetCurrentDisplayMode(static_cast<int>(index_), &mode) != 0) {
        Logger::error(String("Failed getting display mode: ", SDL_GetError()));
        return DisplayMode();
    }
    return fromSdl(mode);
}

} // namespace qalder
