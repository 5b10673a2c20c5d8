// The importer's answer of a scene as the game takes it: a memory file, handed over by a process
// that has just read a hostile file, may be of any size, sealed or not. The first byte says which
// seals the file gets and how its claimed size differs from its own; the rest is the file. What
// the game maps goes on through its reading of the scene, as in a load.
#include "loaders/fbx/scene/FbxScene.h"
#include "loaders/fbx/scene/ImportRunner.h"
#include "loaders/fbx/scene/ImportedScene.h"
#include "loaders/fbx/scene/ImporterAnswer.h"
#include "loaders/fbx/scene/ModelShare.h"
#include "loaders/fbx/scene/SceneBuilder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qalder;
    if (size == 0)
        return 0;
    const uint8_t shape = data[0];
    const int file = memfd_create("fuzz-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file < 0)
        return 0;
    if (size > 1 && write(file, data + 1, size - 1) != ssize_t(size - 1)) {
        close(file);
        return 0;
    }
    constexpr int seals[] = {F_SEAL_SHRINK, F_SEAL_GROW, F_SEAL_WRITE, F_SEAL_SEAL};
    int chosen = 0;
    for (int i = 0; i < 4; ++i)
        if (shape & (1 << i))
            chosen |= seals[i];
    if (chosen != 0)
        fcntl(file, F_ADD_SEALS, chosen);
    // The claim: the file's size, a little less or more, or none at all.
    const uint64_t own = size - 1;
    const int offset = (shape >> 4) & 7;
    const uint64_t claimed = offset == 7      ? 0
                             : (shape & 0x80) ? own + uint64_t(offset)
                                              : own - std::min<uint64_t>(own, uint64_t(offset));
    fbx::ImporterAnswer answer;
    std::string reason;
    const bool mapped = answer.map(file, claimed, reason);
    close(file);
    if (!mapped)
        return 0;
    if (answer.bytes().size() != claimed)
        __builtin_trap();
    // The address space an import of this size is given, within which the game reads the answer;
    // the scene is built within as much, less than the game's share (ModelMemoryMiB), so that the
    // fuzzer's memory limit is not reached by an honest build.
    fbx::ModelShare share(fbx::importAddressSpace(claimed, fbx::ImportLimits().addressSpaceBytes));
    const fbx::ImportedScene imported = fbx::readImportedScene(answer.bytes(), reason, share.left(), &share);
    if (!imported)
        return 0;
    fbx::Scene scene;
    (void)fbx::buildScene(*imported, scene, reason, share);
    return 0;
}
