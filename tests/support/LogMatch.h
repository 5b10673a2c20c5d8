#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qalder::test {

/// Success when every piece occurs in the text, each after the end of the one before.
::testing::AssertionResult holdsInOrder(const std::string& text, const std::vector<std::string>& pieces);

/// How often the part occurs in the text, the occurrences counted apart.
size_t occurrences(const std::string& text, const std::string& part);

} // namespace qalder::test
