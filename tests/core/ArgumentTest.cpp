/*
 * Tests Argument, a tagged value with one payload. Numeric constructors must store their value in
 * the 64-bit bits field and leave the object pointer and reference empty. A reference-counted
 * engine object must stay alive as long as any Argument copy holds it. A plain void pointer is
 * stored without a reference.
 */
#include "core/Argument.h"

#include <gtest/gtest.h>

using namespace qalder;

namespace {

TEST(Argument, NumericConstructorsSetTheirKindAndTheWholeValue)
{
    struct Case
    {
        const char* name;
        Argument argument;
        qArgumentType type;
        uint64_t bits;
    };
    const Case cases[] = {
        {"byte", Argument(int8_t(-2)), AT_BYTE, 0xFFFFFFFFFFFFFFFEull},
        {"ubyte", Argument(uint8_t(200)), AT_UBYTE, 200},
        {"float negative", Argument(-2.5f), AT_FLOAT, 0xC0200000u},
        {"short", Argument(int16_t(-2)), AT_SHORT, 0xFFFFFFFFFFFFFFFEull},
        {"ushort", Argument(uint16_t(60000)), AT_USHORT, 60000},
        {"int", Argument(int32_t(-2)), AT_INT, 0xFFFFFFFFFFFFFFFEull},
        {"uint", Argument(uint32_t(4000000000u)), AT_UINT, 4000000000u},
        {"float", Argument(2.5f), AT_FLOAT, 0x40200000u},
        {"int64", Argument(int64_t(-2)), AT_INT64, 0xFFFFFFFFFFFFFFFEull},
        {"uint64", Argument(uint64_t(1) << 40), AT_UINT64, uint64_t(1) << 40},
        {"double", Argument(2.5), AT_DOUBLE, 0x4004000000000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.argument.type, c.type);
        EXPECT_EQ(c.argument.bits, c.bits);
        EXPECT_EQ(c.argument.object, nullptr);
        EXPECT_FALSE(c.argument.reference);
    }
}

struct Thing : qRefBase
{};

TEST(Argument, EngineObjectLivesAsLongAsAnArgumentHoldsIt)
{
    WeakPtr<Thing> watch;
    {
        Argument copy(int32_t(0));
        {
            SharedPtr<Thing> owner(new Thing);
            watch = owner;
            Argument held(owner.get());
            EXPECT_EQ(held.type, AT_REFOBJECT);
            // The copy takes a strong reference of its own, so the object outlives both its owner
            // and the Argument it came from.
            copy = held;
        }
        EXPECT_FALSE(watch.expired());
        EXPECT_EQ(copy.type, AT_REFOBJECT);
        EXPECT_EQ(copy.reference.get(), watch.get());
    }
    EXPECT_TRUE(watch.expired());

    // A null engine object still tags the Argument AT_REFOBJECT, with an empty reference.
    Argument none(static_cast<qRefBase*>(nullptr));
    EXPECT_EQ(none.type, AT_REFOBJECT);
    EXPECT_FALSE(none.reference);
}

TEST(Argument, PlainObjectHoldsOnlyThePointer)
{
    int value = 5;
    Argument argument(static_cast<void*>(&value));
    EXPECT_EQ(argument.type, AT_OBJECT);
    EXPECT_EQ(argument.object, &value);
    EXPECT_FALSE(argument.reference);
}

} // namespace
