#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qalder::test {

/// Success when every piece occurs in the text, each after the end of the one before.
::testing::AssertionResult holdsInOrder(const std::string& text, const std::vector<std::string>& pieces);

/// How many times the part occurs in the text, overlapping ones too.
size_t occurrences(const std::string& text, const std::string& part);

} // namespace qalder::test
