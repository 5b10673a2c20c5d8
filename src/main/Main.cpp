#include "app/Control.h"
#include "app/WindowManager.h"
#include "core/EngineConfig.h"
#include "core/Error.h"
#include "core/GameStop.h"
#include "core/Log.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "main/StartupHooks.h"
#include "platform/os/StopSignals.h"
#include "platform/os/Thread.h"
#include "platform/os/X11Errors.h"
#include "scene/DefaultGeometry.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdint>
#include <cstdlib>

using namespace qalder;

namespace {

/// How long the game job may stay busy after its script was stopped, on the way out after a
/// fatal error, before the process ends without it (ms).
constexpr uint32_t StopGrace = 3000;

/// The game job is busy in engine work that no stop reaches: waiting for it could take for
/// ever, and tearing down what it still uses would crash, so the process ends here.
[[noreturn]] void abandonGame()
{
    std::_Exit(1);
}

/// After a fatal error on the main thread the game job may still be running, or waiting for
/// the main thread to run something for it: stop the game, keep serving it until it has
/// ended, then shut down, so that the process still ends.
void finishAfterError(Control& control)
{
    control.quit();
    requestGameStop();
    // A script that never returns would keep the game job from ever seeing the quit: after a
    // grace it is stopped, again at each wake until the job has ended.
    uint32_t start = SDL_GetTicks();
    while (control.isScriptRunning()) {
        try {
            windowManager.pumpEvents(true, 100);
        } catch (const QalderException& exception) {
            Logger::error(exception.text());
        }
        const uint32_t waited = SDL_GetTicks() - start;
        if (waited >= 1000 + StopGrace) {
            Logger::error("Control: The game is still busy after its script was stopped: ending the process");
            abandonGame();
        }
        if (waited >= 1000)
            control.stopScript();
    }
    try {
        control.shutdown();
    } catch (const QalderException& exception) {
        Logger::error(exception.text());
    }
}

} // namespace

// The engine's entry point. Command-line arguments are not read.
int main(int /*argc*/, char** /*argv*/)
{
    SDL_SetMainReady();
    setThreadName("Input Thread");
    engineConfig.load();
    installStartupHooks();
    // The light volumes and shared meshes every scene and the renderer use.
    createDefaultGeometry();

    Logger::info("Starting Qalder engine");
    Logger::info("Initializing SDL");
    // Xlib ends the process on an X error it is left to handle: the log says why first.
    setX11ErrorReport([](const char* text) { Logger::error(text); });
    if (initSdlVideo() < 0) {
        Logger::error(String("Couldn't Initialize SDL on this system: ", SDL_GetError()));
        return -1;
    }

    // A fatal error must not look like success to whoever started us: the main thread's
    // and the game job's both end the process with 1.
    int exitCode = 0;
    SharedPtr<Control> control;
    try {
        control = SharedPtr<Control>(new Control());
        Logger::info("Initializing Control");
        String mainScript = engineConfig.MainScript;
        if (mainScript.isEmpty())
            mainScript = EngineConfig::DefaultMainScript;
        if (!control->run(mainScript))
            abandonGame();
        control->shutdown();
    } catch (const QalderException& exception) {
        reportErrorBox("Error occurred", exception.text());
        exitCode = 1;
        if (control)
            finishAfterError(*control);
    }
    if (control && control->hasGameJobFailed())
        exitCode = 1;
    control.reset();
    releaseDefaultGeometry();

    // SDL_Quit would leave a Ctrl-C or SIGTERM that comes now to its default action, and the
    // process would die by it instead of ending with its status.
    ignoreStopSignalsToExit();
    SDL_Quit();
    return exitCode;
}
