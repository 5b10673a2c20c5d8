#pragma once

#include <string>
#include <vector>

namespace qalder::test {

/// A scene file that once crashed or exhausted the scene reader, as the loader tests keep it.
std::string malformedScene(const std::string& name);

/// A game that loads each of these model files and says whether it got a model ("NAME: a model"
/// or "NAME: none"), then quits.
std::string loadingModels(const std::vector<std::string>& names);

} // namespace qalder::test
