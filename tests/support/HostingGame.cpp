#include "tests/support/HostingGame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qalder::test {

HostingGame startHostingGame(const std::function<void(uint16_t)>& write, const std::filesystem::path& folder,
                             const std::string& hosting, const QalderProcess::Environment& environment,
                             const std::function<uint16_t()>& choosePort)
{
    // A few tries: each loses its port only to a program that took it in the moment between.
    for (int attempt = 0; attempt < 5; ++attempt) {
        HostingGame game;
        game.port = choosePort();
        write(game.port);
        // An earlier try's log must not be read as this one's.
        std::filesystem::remove(folder / "Qalder.log");
        game.process = std::make_unique<QalderProcess>(folder, environment);
        // A bound that only keeps a game that hangs from hanging the test.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool taken = false;
        while (!taken && std::chrono::steady_clock::now() < end) {
            const std::string log = game.process->log();
            if (log.find(hosting) != std::string::npos)
                return game;
            taken = log.find("Cannot host on port " + std::to_string(game.port)) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!taken) {
            ADD_FAILURE() << "the game neither hosted nor said why:\n"
                          << game.process->log() << game.process->standardError();
            return {};
        }
    }
    ADD_FAILURE() << "every port tried was taken";
    return {};
}

std::string connectAgainWhenTheHandshakeRunsOut(const std::string& connectCall)
{
    return "    if (s == CS_FAILED) {\n"
           "        echo(\"client: connecting again\"); peer.shutDown();\n"
           "        if (!" +
           connectCall +
           ") game.quit();\n"
           "        return;\n"
           "    }\n";
}

} // namespace qalder::test
