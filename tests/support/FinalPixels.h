#pragma once

#include <cstdint>
#include <vector>

namespace qalder {
class Window;
}

namespace qalder::test {

/// The RGBA bytes of the window's final target at the window's current size, from the bottom
/// row up; empty when its context cannot be made current. The renderer has finished its frames.
std::vector<uint8_t> readFinalPixels(Window& window);

} // namespace qalder::test
