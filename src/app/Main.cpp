#include "core/EngineConfig.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/String.h"
#include "platform/os/ErrorBox.h"
#include "platform/os/Thread.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

// The engine's entry point. Command-line arguments are not read.
int main(int /*argc*/, char** /*argv*/)
{
    SDL_SetMainReady();
    setThreadName("Input Thread");
    engineConfig.load();

    Logger::info("Starting Qalder engine");
    Logger::info("Initializing SDL");
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        Logger::error("Couldn't Initialize SDL on this system");
        return -1;
    }

    String mainScript = engineConfig.MainScript;
    if (mainScript.isEmpty())
        mainScript = "../../Scripts/main.as";
    // The Control takes this over: it logs the path when it starts the main script.
    Logger::info(String("Control: Startup script: ", mainScript));

    int exitCode = 0;
    try {
        // The Control and the game job start here.
    } catch (const QalderException& exception) {
        showErrorBox("Error occurred", exception.text());
        // A fatal error must not look like success to whoever started us.
        exitCode = 1;
    }

    SDL_Quit();
    return exitCode;
}
