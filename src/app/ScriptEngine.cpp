#include "app/ScriptEngine.h"

#include <atomic>

namespace qalder {

namespace {

std::atomic<ScriptHostFactory> installedFactory{nullptr};

} // namespace

void setScriptHostFactory(ScriptHostFactory factory)
{
    installedFactory.store(factory, std::memory_order_release);
}

ScriptHostFactory getScriptHostFactory()
{
    return installedFactory.load(std::memory_order_acquire);
}

SharedPtr<ScriptEngine> createScriptHost()
{
    ScriptHostFactory factory = getScriptHostFactory();
    return factory ? factory() : SharedPtr<ScriptEngine>();
}

} // namespace qalder
