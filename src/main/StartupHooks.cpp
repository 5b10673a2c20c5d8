#include "main/StartupHooks.h"

#include "animation/Skeleton.h"
#include "app/ScriptEngine.h"
#include "core/GameStop.h"
#include "core/SharedPtr.h"
#include "loaders/ObjectLoaders.h"
#include "loaders/ResourceLoaders.h"
#include "loaders/fbx/scene/ImportRunner.h"
#include "physics/World.h"
#include "resources/ModelBlueprint.h"
#include "resources/ResourcePool.h"
#include "scene/Locator.h"
#include "scene/ObjectFactory.h"
#include "scene/SceneWorld.h"
#include "script/ASEngine.h"
#include "scriptapi/ScriptApi.h"

namespace qalder {

namespace {

SharedPtr<ScriptEngine> makeScriptHost()
{
    return SharedPtr<ScriptEngine>(new ASEngine(&registerScriptApi));
}

SceneWorld* makePhysicsWorld(Scene* scene)
{
    return new World(scene);
}

} // namespace

void installStartupHooks()
{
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
    // A model load waiting for the importer when the game ends is given up through this.
    fbx::setImportStopDescriptor(gameStopDescriptor());
}

} // namespace qalder
