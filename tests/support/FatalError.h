#pragma once

#include <functional>
#include <string>

namespace qalder::test {

/// Runs f and returns the text of the fatal error (QalderException) it raised, "" when none.
std::string fatalText(const std::function<void()>& f);

} // namespace qalder::test
