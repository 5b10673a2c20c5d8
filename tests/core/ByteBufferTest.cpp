/*
 * Checks that ByteBuffer owns a private copy of its bytes: construction from a pointer, copy
 * construction and copy assignment each get fresh storage. Self-assignment keeps the content, and
 * moving or assigning an empty buffer leaves a null pointer with size zero.
 */
#include "core/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace qalder;

TEST(ByteBuffer, CopiesAreDeepAndIndependent)
{
    const char payload[] = "message bytes";
    ByteBuffer original(payload, sizeof payload);
    ASSERT_EQ(original.size, sizeof payload);
    EXPECT_NE(static_cast<const void*>(original.bytes), static_cast<const void*>(payload));

    ByteBuffer copy(original);
    ByteBuffer assigned(payload, 3);
    assigned = original;
    // Writing through the original after both copies shows they share no storage with it.
    original.bytes[0] = 'X';
    for (const ByteBuffer* buffer : {&copy, &assigned}) {
        ASSERT_EQ(buffer->size, sizeof payload);
        EXPECT_NE(buffer->bytes, original.bytes);
        EXPECT_EQ(std::memcmp(buffer->bytes, payload, sizeof payload), 0);
    }

    // Self-assignment must leave the bytes intact, so the data cannot be released before it is
    // copied.
    assigned = assigned;
    EXPECT_EQ(std::memcmp(assigned.bytes, payload, sizeof payload), 0);
    ByteBuffer moved(std::move(copy));
    // The moved-from buffer is emptied, not left pointing at storage that moved has taken over.
    EXPECT_EQ(copy.bytes, nullptr);
    EXPECT_EQ(copy.size, 0u);
    EXPECT_EQ(moved.size, sizeof payload);

    assigned = ByteBuffer();
    EXPECT_EQ(assigned.bytes, nullptr);
    EXPECT_EQ(assigned.size, 0u);
    ByteBuffer emptyCopy(assigned);
    EXPECT_EQ(emptyCopy.bytes, nullptr);
}
