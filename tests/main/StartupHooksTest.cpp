#include "main/StartupHooks.h"
#include "app/ScriptEngine.h"
#include "resources/ModelBlueprint.h"
#include "resources/ResourcePool.h"
#include "scene/ObjectAttachments.h"
#include "scene/ObjectFactory.h"
#include "scene/SceneWorld.h"

#include <gtest/gtest.h>

using namespace qalder;

namespace {

class StartupHooks : public ::testing::Test
{
protected:
    void TearDown() override
    {
        setScriptHostFactory(nullptr);
        setResourceLoaderInstaller(nullptr);
        setObjectLoaderInstaller(nullptr);
        setSceneWorldMaker(nullptr);
        setLocatorCopyFunction(nullptr);
        setSkeletonMaker(nullptr);
    }
};

} // namespace

// A hook left out is no error until the thing it serves is first used: a model with locators
// that cannot be blueprinted, a pool without loaders, a scene without physics.
TEST_F(StartupHooks, InstallsEveryHookTheLowerLayersWaitFor)
{
    installStartupHooks();
    struct Hook
    {
        const char* name;
        bool installed;
    };
    const Hook hooks[] = {
        {"script host factory", getScriptHostFactory() != nullptr},
        {"resource loader installer", getResourceLoaderInstaller() != nullptr},
        {"object loader installer", getObjectLoaderInstaller() != nullptr},
        {"scene world maker", getSceneWorldMaker() != nullptr},
        {"locator copy", getLocatorCopyFunction() != nullptr},
        {"skeleton maker", getSkeletonMaker() != nullptr},
    };
    for (const Hook& hook : hooks)
        EXPECT_TRUE(hook.installed) << hook.name;
}
