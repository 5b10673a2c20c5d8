#pragma once

#include <cstdint>

namespace qalder {

/// RGBA colour, four floats in [0, 1]; a plain value type. The constructors and setters clamp,
/// direct writes to the components do not.
class Color
{
public:
    /// Opaque black.
    constexpr Color() = default;
    constexpr Color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) { setValue(red, green, blue, alpha); }
    constexpr Color(float red, float green, float blue, float alpha) { setValue(red, green, blue, alpha); }

    /// Each byte / 255.
    constexpr void setValue(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
    {
        r = fromByte(red);
        g = fromByte(green);
        b = fromByte(blue);
        a = fromByte(alpha);
    }
    /// Each the absolute value, at most 1: -0.5 gives 0.5, 2 gives 1.
    constexpr void setValue(float red, float green, float blue, float alpha)
    {
        r = limited(red);
        g = limited(green);
        b = limited(blue);
        a = limited(alpha);
    }

    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

private:
    static constexpr float fromByte(uint8_t value) { return static_cast<float>(value) / 255.0f; }
    static constexpr float limited(float value)
    {
        // -0 becomes +0 as with fabs.
        float magnitude = value < 0.0f ? -value : (value == 0.0f ? 0.0f : value);
        return magnitude > 1.0f ? 1.0f : magnitude;
    }
};

// The named colours. Writable: scripts may change them for the whole program.
extern Color BLACK;
extern Color WHITE;
extern Color GRAY;
extern Color RED;
extern Color GREEN;
extern Color BLUE;
extern Color CYAN;
extern Color MAGENTA;
extern Color YELLOW;
extern Color ORANGE;
extern Color PURPLE;
extern Color PINK;
extern Color BROWN;

} // namespace qalder
