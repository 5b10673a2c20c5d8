#pragma once

#include "core/RefBase.h"
#include "core/SharedPtr.h"
#include "core/String.h"

#include <cstdint>

namespace qalder {

/// A display mode as scripts see it: size in pixels and refresh rate in hertz.
struct DisplayMode
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refresh = 0;

    /// "1920x1080 @ 60Hz".
    String toString() const;
};

/// The number of video displays; 0 with an error line when SDL cannot tell. Game job.
uint32_t getDisplayCount();

/// One monitor, by SDL's display index. Holds nothing else: every query asks SDL when it is
/// made. Failures log an error line and answer zeros; nothing is raised. Game job.
class Display : public qRefBase
{
public:
    explicit Display(uint32_t index) : index_(index) {}

    /// A new Display when the index is below getDisplayCount; else logs and returns null.
    static SharedPtr<Display> getDisplay(uint32_t index);

    uint32_t getIndex() const { return index_; }
    uint32_t getDisplayModeCount() const;
    /// Mode i in SDL's order; (0, 0, 0) with an error line when i is out of range.
    DisplayMode getDisplayMode(uint32_t i) const;
    DisplayMode getCurrentDisplayMode() const;

private:
    uint32_t index_ = 0;
};

} // namespace qalder
