#include "core/Color.h"

namespace qalder {

// Constant-initialised, so they hold their values before any other global is built.
constinit Color BLACK(0.0f, 0.0f, 0.0f, 1.0f);
constinit Color WHITE(1.0f, 1.0f, 1.0f, 1.0f);
constinit Color GRAY(0.5f, 0.5f, 0.5f, 1.0f);
constinit Color RED(1.0f, 0.0f, 0.0f, 1.0f);
constinit Color GREEN(0.0f, 1.0f, 0.0f, 1.0f);
constinit Color BLUE(0.0f, 0.0f, 1.0f, 1.0f);
constinit Color CYAN(0.0f, 1.0f, 1.0f, 1.0f);
constinit Color MAGENTA(1.0f, 0.0f, 1.0f, 1.0f);
constinit Color YELLOW(1.0f, 1.0f, 0.0f, 1.0f);
constinit Color ORANGE(1.0f, 0.5f, 0.25f, 1.0f);
constinit Color PURPLE(0.5f, 0.0f, 0.5f, 1.0f);
constinit Color PINK(1.0f, 0.85f, 0.89f, 1.0f);
constinit Color BROWN(0.4f, 0.2f, 0.1f, 1.0f);

} // namespace qalder
