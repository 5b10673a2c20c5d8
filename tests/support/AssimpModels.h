#pragma once

#include <string>

namespace qalder::test {

/// Where Debian's assimp-testmodels puts the files other tools wrote, with a trailing slash.
inline const std::string ASSIMP_MODELS = "/usr/share/assimp/models/";

} // namespace qalder::test
