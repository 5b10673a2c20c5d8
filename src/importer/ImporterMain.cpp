// QalderImporter: runs assimp's import of the scene files the game hands it, one after the
// other, and hands back each scene or the reason assimp refused it. The game keeps it apart so
// that no file assimp crashes, aborts, spins or runs out of memory on can harm the game; the
// game bounds its address space (the argument) and each load's time, and watches its exit.
#include "importer/AnswerFile.h"
#include "importer/AssimpImport.h"
#include "importer/ChannelTransfer.h"
#include "importer/GameWatch.h"
#include "importer/SceneWriter.h"
#include "loaders/fbx/scene/ImporterProtocol.h"
#include "platform/os/Heap.h"
#include "platform/os/HugePages.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace protocol = qalder::fbx::importer_protocol;

using qalder::importer::readFile;
using qalder::importer::readRequest;
using qalder::importer::Request;
using qalder::importer::sendDescriptor;
using qalder::importer::writeAll;

namespace {

// Every failed allocation ends the importer with a status the game reads as its limit reached,
// rather than an error assimp would catch and report as a malformed file.
[[noreturn]] void outOfMemory()
{
    _exit(protocol::OUT_OF_MEMORY_EXIT);
}

// A stop of its own a little after the game's time limit, should the game be gone.
void armTimer(uint32_t milliseconds)
{
    itimerval timer{};
    if (milliseconds > 0) {
        const uint64_t stop = uint64_t(milliseconds) + 2000;
        timer.it_value.tv_sec = static_cast<time_t>(stop / 1000);
        timer.it_value.tv_usec = static_cast<suseconds_t>(stop % 1000 * 1000);
    }
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// The request's share of the space the game started the importer with. What an earlier load left
// mapped counts against it: a load that runs out for that reason is tried again by the game in
// a fresh importer.
void limitAddressSpace(uint64_t bytes)
{
    rlimit space{};
    if (bytes == 0 || getrlimit(RLIMIT_AS, &space) != 0)
        return;
    space.rlim_cur = space.rlim_max == RLIM_INFINITY ? bytes : std::min<rlim_t>(bytes, space.rlim_max);
    setrlimit(RLIMIT_AS, &space);
}

bool refuse(const std::string& reason)
{
    const uint8_t kind = protocol::REFUSED;
    const uint64_t length = reason.size();
    return writeAll(&kind, sizeof kind) && writeAll(&length, sizeof length) && writeAll(reason.data(), length);
}

} // namespace

int main(int argc, char** argv)
{
    qalder::importer::endWithTheGame();
    // A crash leaves no core file in the game's folder, nor one for a crash collector.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0);
    if (argc > 1) {
        const unsigned long long bytes = std::strtoull(argv[1], nullptr, 10);
        if (bytes > 0) {
            const rlimit space{bytes, bytes};
            setrlimit(RLIMIT_AS, &space);
        }
    }
    std::set_new_handler(outOfMemory);
    // Memory one load freed stays for the next rather than going back to the system and coming
    // again page by page, as in the game's own heap (platform/os/Heap.h): loads after the first
    // took a quarter longer than in the game's own process. The address-space limit still holds,
    // and the game retries a load that runs out in a used importer in a fresh one.
    mallopt(M_MMAP_THRESHOLD, int(qalder::HeapLargestBlock));
    mallopt(M_TRIM_THRESHOLD, int(qalder::HeapRetained));
    // The heap's start, made while the process started, has no whole huge page: what the
    // imports take starts on one, glibc asking for huge pages for the heap as it grows (the game
    // starts the importer telling it to).
    qalder::growHeapInHugePages(qalder::HeapHugePageStart);
    std::signal(SIGPIPE, SIG_IGN);
    Request request;
    // Whether a scene was handed back before. The first goes in a memory file whatever its size:
    // the game's block for a scene through the channel would be new, and its pages cost more than
    // the file's; a game that loads one model pays that once for nothing it keeps.
    bool handedBack = false;
    for (;;) {
        if (!readRequest(request))
            return 0;
        // The request's own limits hold while its file is read, not the last one's.
        armTimer(request.milliseconds);
        limitAddressSpace(request.addressSpaceBytes);
        readFile(request);
        // A large scene is written into a memory file that the game maps: neither copied through
        // the channel nor held twice here. A small one after the first goes through the channel,
        // into a block the game's heap kept from an earlier load.
        bool answered = false;
        bool sent = false;
        std::string reason;
        qalder::importer::importScene(
            request.file(),
            [&](const aiScene& scene) {
                const uint64_t length = qalder::importer::importedSceneSize(scene);
                if (handedBack && length <= protocol::SMALL_SCENE_BYTES) {
                    const uint8_t kind = protocol::SCENE_BYTES;
                    qalder::importer::ChannelSink channel;
                    answered = true;
                    sent = writeAll(&kind, sizeof kind) && writeAll(&length, sizeof length) &&
                           qalder::importer::writeImportedScene(scene, channel);
                    return;
                }
                qalder::importer::AnswerFile answer;
                if (!qalder::importer::writeImportedScene(scene, answer) || !answer.seal()) {
                    reason = std::string("the scene could not be handed back: ") + std::strerror(errno);
                    return;
                }
                const uint8_t kind = protocol::SCENE;
                answered = true;
                sent = writeAll(&kind, sizeof kind) && writeAll(&length, sizeof length) &&
                       sendDescriptor(answer.descriptor());
            },
            reason);
        armTimer(0);
        if (answered && !sent)
            return 0;
        if (answered) {
            handedBack = true;
            continue;
        }
        // assimp's reason, or why the scene it made could not be handed back.
        if (!refuse(reason))
            return 0;
    }
}
