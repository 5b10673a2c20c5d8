/*
 * Binds OpenAL sound to scripts. A script makes a device, asks it for a context on a scene, and
 * gets the listener and sources from that context. Handles to scenes and sounds passed in are
 * adopted with takeHandle, so the reference each carried is released when the call returns. The
 * declare function only names the four types, and registerAudioMembers binds each of them
 * afterwards.
 */
#include "audio/openal/OpenALContext.h"
#include "audio/openal/OpenALDevice.h"
#include "audio/openal/OpenALListener.h"
#include "audio/openal/OpenALSource.h"
#include "core/Error.h"
#include "resources/Sound.h"
#include "scene/Entity.h"
#include "scene/Object.h"
#include "scene/Scene.h"
#include "script/ScriptApiFrame.h"
#include "scriptapi/SceneMemberSets.h"
#include "scriptapi/ScriptApi.h"

#include <angelscript.h>

namespace qalder {

// Sound: the device a script opens, a context per scene, its listener and its sources.

using ScriptApi::handOut;
using ScriptApi::takeHandle;

void declareAudioTypes(asIScriptEngine* engine)
{
    ScriptApi::declareRefType(engine, "OpenALContext");
    ScriptApi::declareRefType(engine, "OpenALDevice");
    ScriptApi::declareRefType(engine, "OpenALListener");
    ScriptApi::declareRefType(engine, "OpenALSource");
}

// A machine without a sound device is common: the script gets the reason as its exception
// and may carry on without sound.
static OpenALDevice* OpenALDeviceFactory()
{
    try {
        return handOut(new OpenALDevice());
    } catch (const QalderException& exception) {
        // The exception text becomes the script's exception, and the null return leaves the script
        // with no device.
        ScriptApi::setScriptException(exception.text());
        return nullptr;
    }
}

// The scene alone holds the context: when the call held the scene's last reference, both go
// before the script could take the result, which is then null.
static OpenALContext* OpenALDeviceCreateContext(Scene* scene, OpenALDevice* device)
{
    // The handle is adopted before the null check, so its reference is released on every path,
    // including the early null return.
    SharedPtr<Scene> held = takeHandle(scene);
    if (!ScriptApi::requireHandle(scene, "Cannot create a sound context without a scene"))
        return nullptr;
    // The weak pointer lets the code tell whether the context survived releasing the scene, as the
    // comment above describes.
    WeakPtr<OpenALContext> context(device->createContext(*scene));
    held.reset();
    return context.get();
}

static bool OpenALSourcePlay(Sound* sound, OpenALSource* source)
{
    // Keeps the sound alive during play; the reference the script's handle carried is released
    // when held goes out of scope.
    SharedPtr<Sound> held = takeHandle(sound);
    return source->play(sound);
}

static void registerDevice(asIScriptEngine* engine)
{
    const char* type = "OpenALDevice";
    // The factory and the method use separate binders on the same type name.
    ScriptApi::TypeBinder(engine, type).behaviour(asBEHAVE_FACTORY, "OpenALDevice@ f()", OpenALDeviceFactory);
    ScriptApi::registerRefCounting(engine, type);
    ScriptApi::TypeBinder(engine, type)
        .method("OpenALContext@+ createContext(Scene@ scene)", OpenALDeviceCreateContext);
}

static void registerContext(asIScriptEngine* engine)
{
    const char* type = "OpenALContext";
    ScriptApi::TypeBinder(engine, type).method("OpenALListener@+ getListener()", &OpenALContext::getListener);
    ScriptApi::TypeBinder(engine, type).method("OpenALSource@+ createSource()", &OpenALContext::createSource);
    ScriptApi::registerRefCounting(engine, type);
}

static void registerListener(asIScriptEngine* engine)
{
    const char* type = "OpenALListener";
    // The listener gets only the entity member set, while sources below also get the object member
    // set and casts to both Entity and Object.
    registerEntityMembers<OpenALListener>(engine, type);
    ScriptApi::registerCastPair<OpenALListener, Entity>(engine, type, "Entity");
}

static void registerSource(asIScriptEngine* engine)
{
    const char* type = "OpenALSource";
    registerObjectMembers<OpenALSource>(engine, type);
    ScriptApi::registerCastPair<OpenALSource, Entity>(engine, type, "Entity");
    ScriptApi::TypeBinder(engine, type).method("void set_loop(bool enable)", &OpenALSource::set_loop);
    ScriptApi::TypeBinder(engine, type).method("void set_volume(qFloat volume)", &OpenALSource::set_volume);
    ScriptApi::TypeBinder(engine, type).method("bool play(Sound@ sound)", OpenALSourcePlay);
    ScriptApi::TypeBinder(engine, type).method("void stop()", &OpenALSource::stop);
    ScriptApi::TypeBinder(engine, type).method("void pause()", &OpenALSource::pause);
    ScriptApi::TypeBinder(engine, type).method("void resume()", &OpenALSource::resume);
    ScriptApi::registerCastPair<OpenALSource, Object>(engine, type, "Object");
}

void registerAudioMembers(asIScriptEngine* engine)
{
    registerDevice(engine);
    registerContext(engine);
    registerListener(engine);
    registerSource(engine);
}

} // namespace qalder
