#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qalder::test {

/// Success when every piece occurs in the text, each after the end of the one before.
::testing::AssertionResult holdsInOrder(const std::string& text, const std::vector<std::string>& pieces);

} // namespace qalder::test
