#pragma once

namespace qalder {

/// How a surface's indices form primitives, as the GL primitive type number. Below the surface
/// so that the renderer's frame records name it without it.
enum PrimitiveMode : int
{
    PM_POINTS = 0,
    PM_LINES = 1,
    PM_LINE_STRIP = 3,
    PM_TRIANGLES = 4,
};

} // namespace qalder
