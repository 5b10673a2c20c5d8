/*
 * Keeps the installed script host factory in a StartupHook; createScriptHost calls it when one is
 * installed and otherwise returns an empty pointer.
 */
#include "app/ScriptEngine.h"

#include "core/StartupHook.h"

namespace qalder {

namespace {

StartupHook<ScriptHostFactory> installedFactory;

} // namespace

void setScriptHostFactory(ScriptHostFactory factory)
{
    installedFactory.install(factory);
}

ScriptHostFactory getScriptHostFactory()
{
    return installedFactory.get();
}

SharedPtr<ScriptEngine> createScriptHost()
{
    ScriptHostFactory factory = getScriptHostFactory();
    return factory ? factory() : SharedPtr<ScriptEngine>();
}

} // namespace qalder
