// An importer that misbehaves as the file it is handed says, for the tests of the game's side of
// the importer process: the file's text names what it does with the request.
#include "importer/ChannelTransfer.h"
#include "importer/GameWatch.h"
#include "loaders/fbx/scene/ImporterProtocol.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace protocol = qalder::fbx::importer_protocol;

using qalder::importer::readRequest;

namespace {

// A game that went away ends it.
void writeAll(const void* data, size_t size)
{
    if (!qalder::importer::writeAll(data, size))
        std::_Exit(1);
}

void reply(uint8_t kind, uint64_t length, const std::string& bytes)
{
    writeAll(&kind, sizeof kind);
    writeAll(&length, sizeof length);
    writeAll(bytes.data(), bytes.size());
}

} // namespace

int main()
{
    qalder::importer::endWithTheGame();
    bool served = false;
    for (;;) {
        qalder::importer::Request request;
        if (!readRequest(request))
            return 0;
        const std::string file(request.file());
        if (file == "crash")
            std::raise(SIGSEGV);
        else if (file == "abort")
            std::abort();
        else if (file == "spin")
            for (;;)
                pause();
        else if (file == "exit")
            std::_Exit(3);
        else if (file == "garbage")
            reply(protocol::SCENE, 7, "garbage");
        else if (file == "claims a huge scene")
            reply(protocol::SCENE, uint64_t(1) << 60, "");
        else if (file == "cut short")
            (reply(protocol::SCENE, 100, "short"), std::_Exit(0));
        else if (file == "claims its whole space")
            (reply(protocol::SCENE, request.addressSpaceBytes, "short"), std::_Exit(0));
        else if (file.starts_with("space?"))
            reply(protocol::REFUSED, std::to_string(request.addressSpaceBytes).size(),
                  std::to_string(request.addressSpaceBytes));
        else if (file.starts_with("answer\n"))
            reply(protocol::SCENE, file.size() - 7, std::string(file.substr(7)));
        else if (file == "crash unless fresh" && served)
            std::raise(SIGSEGV);
        else
            reply(protocol::REFUSED, file.size(), file);
        served = true;
    }
}
