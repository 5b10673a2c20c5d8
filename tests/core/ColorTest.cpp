/*
 * Checks Color's clamping. Both constructors and setValue fold each component into the range 0 to
 * 1, and byte forms divide by 255. Direct writes to r, g, b and a are stored as given.
 */
#include "core/Color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace qalder;

namespace {

struct Rgba
{
    float r, g, b, a;
};

void expectColor(const Color& color, Rgba expected)
{
    EXPECT_FLOAT_EQ(color.r, expected.r);
    EXPECT_FLOAT_EQ(color.g, expected.g);
    EXPECT_FLOAT_EQ(color.b, expected.b);
    EXPECT_FLOAT_EQ(color.a, expected.a);
}

} // namespace

TEST(Color, ConstructorsClampIntoRange)
{
    struct Case
    {
        const char* name;
        Color color;
        Rgba expected;
    };
    // A negative float becomes its magnitude before the upper clamp: -0.25 gives 0.25, -1 gives 1
    // and 1.5 gives 1. Byte 128 gives 128/255.
    const Case cases[] = {
        {"default", Color(), {0, 0, 0, 1}},
        {"floats", Color(-0.25f, 1.5f, 0.5f, -1.0f), {0.25f, 1, 0.5f, 1}},
        {"negative zero", Color(-0.0f, 0.0f, 1.0f, 1.0f), {0, 0, 1, 1}},
        {"bytes", Color(uint8_t(255), uint8_t(128), uint8_t(0), uint8_t(255)), {1, 128.0f / 255.0f, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectColor(c.color, c.expected);
        // Negative zero must come out as positive zero, which EXPECT_FLOAT_EQ alone cannot tell
        // apart.
        EXPECT_FALSE(std::signbit(c.color.r));
    }
}

TEST(Color, SettersClampButComponentWritesDoNot)
{
    Color color;
    color.setValue(2.0f, -0.5f, 0.25f, 0.0f);
    expectColor(color, {1, 0.5f, 0.25f, 0});
    color.setValue(uint8_t(0), uint8_t(51), uint8_t(255), uint8_t(0));
    expectColor(color, {0, 0.2f, 1, 0});
    // Component writes bypass clamping: 3 and -1 are kept as written.
    color.r = 3.0f;
    color.g = -1.0f;
    expectColor(color, {3, -1, 1, 0});
}
