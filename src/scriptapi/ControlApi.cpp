#include "app/Control.h"
#include "app/Input.h"
#include "app/Renderer.h"
#include "core/Timer.h"
#include "scene/Scene.h"
#include "script/ASDelegate.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

namespace qalder {

// The application object that "void main(Control@)" receives, its timers, the events they
// fire and the script engine with its garbage collector.

using ScriptRegistrar::objectMethod;
using ScriptRegistrar::objectProperty;

void declareControlTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Control");
    ScriptApi::declareRefType(engine, "Timer");
    ScriptApi::declareNoHandleType(engine, "StepEvent");
    ScriptApi::declareNoHandleType(engine, "TimerEvent");
    ScriptApi::declareNoHandleType(engine, "ScriptEngine");
    ScriptRegistrar::funcdef(engine, "void StepCallback(qFloat)");
}

static Timer* ControlCreateTimer(float period, bool loop, Control* control)
{
    return control->createTimer(period, loop);
}

// The Control holds scenes weakly: the reference the handle carried is released.
static void ControlAddScene(Scene* scene, Control* control)
{
    SharedPtr<Scene> held = ScriptApi::takeHandle(scene);
    control->addScene(held.get());
}

static void ControlRemoveScene(Scene* scene, Control* control)
{
    SharedPtr<Scene> held = ScriptApi::takeHandle(scene);
    control->removeScene(held.get());
}

// Takes over the reference the handle carried; null leaves the Control without a renderer.
static void ControlSetRenderer(Renderer* renderer, Control* control)
{
    SharedPtr<Renderer> held = ScriptApi::takeHandle(renderer);
    control->setRenderer(held.get());
}

static Renderer* ControlGetRenderer(const Control* control)
{
    return ScriptApi::handOut(control->getRenderer());
}

static void ControlQuit(Control* control)
{
    control->quit();
}

// The engine of the calling script, which is the one of the Control's host.
static asIScriptEngine* ControlGetScript(Control* /*control*/)
{
    return asGetActiveContext()->GetEngine();
}

static void registerControl(asIScriptEngine* engine)
{
    ScriptApi::registerRefCounting(engine, "Control");
    objectMethod(engine, "Control", "Timer@+ createTimer(qFloat, bool)", asFUNCTION(ControlCreateTimer),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, "Control", "void addScene(Scene@)", asFUNCTION(ControlAddScene), asCALL_CDECL_OBJLAST);
    objectMethod(engine, "Control", "void removeScene(Scene@)", asFUNCTION(ControlRemoveScene), asCALL_CDECL_OBJLAST);
    objectMethod(engine, "Control", "void setRenderer(Renderer@)", asFUNCTION(ControlSetRenderer),
                 asCALL_CDECL_OBJLAST);
    objectMethod(engine, "Control", "Renderer@ getRenderer()", asFUNCTION(ControlGetRenderer), asCALL_CDECL_OBJLAST);
    objectMethod(engine, "Control", "void quit()", asFUNCTION(ControlQuit), asCALL_CDECL_OBJLAST);
    objectMethod(engine, "Control", "Input& get_Input()", asFUNCTION(getEmbeddedInput<Control>), asCALL_CDECL_OBJLAST);
    objectProperty(engine, "Control", "StepEvent stepped", Control::steppedOffset());
    objectMethod(engine, "Control", "ScriptEngine& get_script()", asFUNCTION(ControlGetScript), asCALL_CDECL_OBJLAST);
}

static void ScriptEngineCollectGarbage(asIScriptEngine* engine)
{
    engine->GarbageCollect(asGC_FULL_CYCLE, 1);
}

static void registerScriptEngine(asIScriptEngine* engine)
{
    objectMethod(engine, "ScriptEngine", "void CollectGarbage()", asFUNCTION(ScriptEngineCollectGarbage),
                 asCALL_CDECL_OBJLAST);
}

static void TimerStart(Timer* timer)
{
    timer->start();
}

static void TimerPause(Timer* timer)
{
    timer->pause();
}

static void TimerStop(Timer* timer)
{
    timer->stop();
}

static void registerTimer(asIScriptEngine* engine)
{
    ScriptApi::registerRefCounting(engine, "Timer");
    objectMethod(engine, "Timer", "void start()", asFUNCTION(TimerStart), asCALL_CDECL_OBJLAST);
    objectMethod(engine, "Timer", "void pause()", asFUNCTION(TimerPause), asCALL_CDECL_OBJLAST);
    objectMethod(engine, "Timer", "void stop()", asFUNCTION(TimerStop), asCALL_CDECL_OBJLAST);
    objectProperty(engine, "Timer", "TimerEvent elapsed", Timer::elapsedOffset());
}

void registerControlMembers(asIScriptEngine* engine)
{
    registerControl(engine);
    registerScriptEngine(engine);
    registerTimer(engine);
    registerEventOperators(engine, "StepEvent", "StepCallback");
    registerEventOperators(engine, "TimerEvent", "Action");
}

} // namespace qalder
