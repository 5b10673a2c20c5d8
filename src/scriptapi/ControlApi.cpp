/*
 * Binds the application Control that a script's main receives: timers, scenes, the renderer,
 * input, the per-step event and the script engine's garbage collection. Handles passed in are
 * adopted with takeHandle, so their references are dropped when each call returns. The declare
 * function names the types and StepCallback, and registerControlMembers then binds Control,
 * ScriptEngine, Timer and the two events' operators.
 */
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

void declareControlTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "Control");
    ScriptApi::declareRefType(engine, "Timer");
    ScriptApi::declareNoHandleType(engine, "StepEvent");
    ScriptApi::declareNoHandleType(engine, "TimerEvent");
    ScriptApi::declareNoHandleType(engine, "ScriptEngine");
    ScriptRegistrar::funcdef(engine, "void StepCallback(qFloat)");
}

// The returned Timer@+ makes the engine add the reference the script's handle holds.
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
    // The reference is released on return whether or not the scene was in the Control.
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
    // Declared as a plain handle rather than @+, so the script receives whatever reference handOut
    // supplies.
    return ScriptApi::handOut(control->getRenderer());
}

static void ControlQuit(Control* control)
{
    control->quit();
}

// The engine of the calling script, which is the one of the Control's host.
static asIScriptEngine* ControlGetScript(Control* /*control*/)
{
    // The active context exists only during a script call, which is the only way this is reached.
    // The engine pointer itself serves as the script's ScriptEngine object.
    return asGetActiveContext()->GetEngine();
}

static void registerControl(asIScriptEngine* engine)
{
    ScriptApi::registerRefCounting(engine, "Control");
    ScriptApi::TypeBinder r(engine, "Control");
    r.method("Timer@+ createTimer(qFloat, bool)", ControlCreateTimer);
    r.method("void addScene(Scene@)", ControlAddScene);
    r.method("void removeScene(Scene@)", ControlRemoveScene);
    r.method("void setRenderer(Renderer@)", ControlSetRenderer);
    r.method("Renderer@ getRenderer()", ControlGetRenderer);
    r.method("void quit()", ControlQuit);
    // Input is embedded in the Control and returned by reference, so scripts get no handle of
    // their own to it.
    r.method("Input& get_Input()", getEmbeddedInput<Control>);
    r.property<&Control::stepped>("StepEvent stepped");
    r.method("ScriptEngine& get_script()", ControlGetScript);
}

static void ScriptEngineCollectGarbage(asIScriptEngine* engine)
{
    // A full cycle runs the collector until it has finished with the garbage it finds.
    engine->GarbageCollect(asGC_FULL_CYCLE, 1);
}

static void registerScriptEngine(asIScriptEngine* engine)
{
    ScriptApi::TypeBinder r(engine, "ScriptEngine");
    r.method("void CollectGarbage()", ScriptEngineCollectGarbage);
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
    ScriptApi::TypeBinder r(engine, "Timer");
    r.method("void start()", TimerStart);
    r.method("void pause()", TimerPause);
    r.method("void stop()", TimerStop);
    // Timers fire their elapsed event with the plain Action signature, as bound in
    // registerControlMembers.
    r.property<&Timer::elapsed>("TimerEvent elapsed");
}

void registerControlMembers(asIScriptEngine* engine)
{
    registerControl(engine);
    registerScriptEngine(engine);
    registerTimer(engine);
    // StepEvent callbacks receive a qFloat; TimerEvent uses the argument-free Action funcdef
    // declared with the argument types.
    registerEventOperators(engine, "StepEvent", "StepCallback");
    registerEventOperators(engine, "TimerEvent", "Action");
}

} // namespace qalder
