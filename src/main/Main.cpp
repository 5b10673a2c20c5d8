#include "animation/Skeleton.h"
#include "app/Control.h"
#include "app/WindowManager.h"
#include "core/EngineConfig.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/SharedPtr.h"
#include "core/String.h"
#include "loaders/ObjectLoaders.h"
#include "loaders/ResourceLoaders.h"
#include "physics/World.h"
#include "platform/os/Thread.h"
#include "platform/os/X11Errors.h"
#include "resources/ModelBlueprint.h"
#include "resources/ResourcePool.h"
#include "scene/DefaultGeometry.h"
#include "scene/Locator.h"
#include "scene/ObjectFactory.h"
#include "scene/SceneWorld.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

using namespace qalder;

namespace {

SharedPtr<ScriptEngine> makeScriptHost()
{
    return SharedPtr<ScriptEngine>(new ASEngine(&registerScriptApi));
}

SceneWorld* makePhysicsWorld(Scene* scene)
{
    return new World(scene);
}

/// After a fatal error on the main thread the game job may still be running, or waiting for
/// the main thread to run something for it: stop the game, keep serving it until it has
/// ended, then shut down, so that the process still ends.
void finishAfterError(Control& control)
{
    control.quit();
    // A script that never returns would keep the game job from ever seeing the quit: after a
    // grace it is stopped, again at each wake until the job has ended.
    uint32_t start = SDL_GetTicks();
    while (control.isScriptRunning()) {
        try {
            windowManager.pumpEvents(true, 100);
        } catch (const QalderException& exception) {
            Logger::error(exception.text());
        }
        if (SDL_GetTicks() - start >= 1000)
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
    // The Control's game job makes its script host, with the whole script API, through this.
    setScriptHostFactory(&makeScriptHost);
    // Every resource pool gets the file loaders through this.
    setResourceLoaderInstaller(&registerResourceLoaders);
    // Every object factory gets the object file loaders through this.
    setObjectLoaderInstaller(&registerObjectLoaders);
    // Every scene makes its physics world through this on first use.
    setSceneWorldMaker(&makePhysicsWorld);
    // Model blueprints give every instance its own copies of the model's locators through this.
    setLocatorCopyFunction(&Locator::copy);
    // Objects whose models have bind poses build their skeletons through this.
    setSkeletonMaker(&makeSkeleton);
    // The light volumes and shared meshes every scene and the renderer use.
    createDefaultGeometry();

    Logger::info("Starting Qalder engine");
    Logger::info("Initializing SDL");
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        Logger::error("Couldn't Initialize SDL on this system");
        return -1;
    }
    ignoreLateWakeupErrors();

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
        control->run(mainScript);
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

    SDL_Quit();
    return exitCode;
}
