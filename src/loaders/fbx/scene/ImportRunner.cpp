#include "loaders/fbx/scene/ImportRunner.h"

#include <algorithm>

namespace qalder::fbx {

// What a model needs grows with its file (ASCII FBX about 22 times its size, compressed binary
// FBX about 19 times), so that a small file that asks assimp for gigabytes is refused as early as
// under a fixed gigabyte, and a large honest one gets room up to the ceiling.
uint64_t importAddressSpace(uint64_t fileBytes, uint64_t ceiling)
{
    constexpr uint64_t FLOOR = uint64_t(1024) << 20;
    constexpr uint64_t PER_FILE_BYTE = 64;
    if (fileBytes > (ceiling - std::min(ceiling, FLOOR)) / PER_FILE_BYTE)
        return ceiling;
    return std::min(ceiling, FLOOR + fileBytes * PER_FILE_BYTE);
}

} // namespace qalder::fbx
