/*
 * Only checks that a Map builds and that the first inserted key is found at index zero.
 */
#include "core/Map.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { Map<String, int> m; m.insert("a", 1); EXPECT_EQ(m.find("a"), 0u); }
